// name_quoting.h -- file names as a listing prints them: as they are when
// they are plain, else quoted for a POSIX shell the way ls quotes them on a
// terminal, so that a name holding a new line or a control byte stays on its
// own line and can be pasted back as one argument.

#ifndef TEXTFILTER_CLI_NAME_QUOTING_H
#define TEXTFILTER_CLI_NAME_QUOTING_H

#include <string>

// name unchanged when it holds only printable characters no shell treats
// specially; 'name' (or "name" for one with a ' but nothing $, `, \, " or !
// would expand) when it holds a space or a shell character; and with the
// control bytes and bytes that are not UTF-8 written as $'\n' or $'\377'
// between the quoted stretches.
std::string quoteName(const std::string &name);

#endif
