// The model text file service: the backup, the queue of keyword lines, the
// rewrite that appends them and the restore. Portable code.
#pragma once

#include "util/text.h"

namespace nx {

constexpr int32_t TNT_BUFFER_CAPACITY = 256;

// "TNTSETUP": the network's model text file is path (trimmed); the queue is emptied.
void setup_model_file(int32_t network, TextView path);
// "TNTBACKUP": the model text file copied byte for byte to its backup (".TNB").
void backup_model_file(int32_t network);
// "TNTDELTNBS": every network's backup deleted, unless it holds an original
// that could not be put back.
void delete_model_backups();
// "TNTREINSTATE": the stop file deleted, then the backup copied over the model text file.
void reinstate_model_file(int32_t network);
// "TNTADD": a keyword line queued for the network's model text file; the
// rewrite takes lines of mode "APPEND". A full queue is written out at once.
void queue_model_line(TextView mode, int32_t network, TextView line);
// "TNTCLEAR": the queue emptied.
void clear_model_lines();
// "TNTUPDATE": every model text file with queued lines rewritten with them at
// its end, through its working copy (".TN1"); the queue emptied.
void rewrite_model_files();

// The network's model text file and its directory (up to its last separator);
// blank when none is set.
TextView model_text_file(int32_t network);
TextView model_directory(int32_t network);

// The queued lines, for tests: their count and the k-th (0-based) line.
int32_t queued_model_line_count();
TextView queued_model_line(int32_t k);

// Everything forgotten: files, queue and what is known of the backups (tests).
void reset_model_operations();

// The operations by keyword, recognised by their leading characters; any other
// keyword does nothing. status is only handed to the file-unit manager.
void TNT_OPERATION(TextView operation, TextView mode, const int32_t& network, TextView line, int32_t& status);

}  // namespace nx
