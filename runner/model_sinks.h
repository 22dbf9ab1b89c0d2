// The sinks a network model declares, read from its model text file so that
// the runner can say, before anything runs, which schedule rows the library
// will take and ignore: NXSET gives a sink's values status 0 and sets nothing.
#pragma once

#include <string>
#include <vector>

namespace nxcouple {

// The names of the wells first declared by a "sink" statement, in file order;
// none when the file cannot be read. As the library reads the file: the
// statement's keyword by its leading characters and any case, its second
// token "name=<well>" (quotes grouping blanks), 16 significant characters.
std::vector<std::string> sinks_of_model(const std::string& text_file);

}  // namespace nxcouple
