// python_codecs.h -- Python's own names for the encodings the host reads,
// taken as aliases: the names and aliases of Python's codecs registry that
// the host does not know itself.

#ifndef TFPY_PYTHON_CODECS_H
#define TFPY_PYTHON_CODECS_H

#include <string>
#include <vector>

#include "encodings/encodings.h"

namespace tfpy {

// The encoding a Python codec name names, ignoring case, '-', '_' and ' ' as
// the host does; null for a name that is not in the table (the host's own
// names are never there: they keep the host's meaning).
const tfhost::Encoding *findPythonCodecName(const std::string &name);

// The Python names that name encoding, as Python spells them.
std::vector<std::string> pythonCodecNames(const tfhost::Encoding &encoding);

}  // namespace tfpy

#endif
