// The model text file service: the backup, the queue of keyword lines, the
// rewrite that appends them and the restore. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

constexpr int32_t TNT_BUFFER_CAPACITY = 256;

// Every file that matters is written under a working name, brought to the disk
// and renamed into place, so that a process stopped at any moment leaves each
// file whole, old or new. While the model text file X.TNT may carry the
// coupling's lines, a mark X.TNJ beside its backup says so.

// "TNTSETUP": the network's model text file, as its model names it now
// (model_files), is taken up; the queue is emptied. A mark left by an earlier
// process, or a working copy and a backup with no model file, mean that the
// backup holds the original: it is put back first, with a message. Until the
// network is set up again, a model set for it meanwhile gets no file work; the
// set-up of another model first puts the one before back (when it may carry
// lines) and deletes its backup and mark.
void setup_model_file(int32_t network);
// A model set for the network since its set-up taken up in place of the one
// before, as setup_model_file and backup_model_file take it up, but with the
// queued lines kept for it.
void move_model_file(int32_t network);
// True from a set-up until the backups are deleted at shutdown.
bool model_file_in_use(int32_t network);
// "TNTBACKUP": the model text file copied byte for byte to its backup (".TNB").
// A missing model text file is not created: a message names it.
void backup_model_file(int32_t network);
// "TNTDELTNBS": every network's backup and mark deleted, unless the backup holds
// an original that could not be put back. Until the next set-up no backup is
// taken and no rewrite made. The model folder's lock is let go.
void delete_model_backups();
// "TNTREINSTATE": the stop file deleted, then a model text file that carries a
// rewrite put back from its backup, and its mark removed. One that cannot be
// put back is named; the next rewrite starts from the backup.
void reinstate_model_file(int32_t network);
// "TNTADD": a keyword line queued for the coupled network's model text file.
// A full queue is written out at once.
void queue_model_line(TextView line);
// "TNTCLEAR": the queue emptied, and with it what was told of the lines.
void clear_model_lines();
// "TNTUPDATE": the coupled network's model text file, when lines are queued,
// rewritten with them at its end, through its working copy (".TN1"); the queue
// emptied. A model text file that is missing, or has no complete backup to put
// it back from, is left as it is, with a message.
void rewrite_model_files();
// True when lines queued for the network since the queue was last cleared did
// not reach its model text file: the calculation they belong to is not done.
bool model_lines_refused(int32_t network);
// True when they were refused only because the model text file is missing.
bool model_lines_refused_as_missing(int32_t network);
// The lines queued for the network are known to be incomplete (a file one of
// them names could not be written): they are refused as a failed rewrite
// refuses them, until the queue is next cleared.
void refuse_model_lines(int32_t network);

// The queued lines, for tests: their count and the k-th (0-based) line.
int32_t queued_model_line_count();
TextView queued_model_line(int32_t k);

// Everything forgotten: files, queue, what is known of the backups, the
// folder's lock (tests).
void reset_model_operations();

}  // namespace nx
