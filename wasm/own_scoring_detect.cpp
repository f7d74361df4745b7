// own_scoring_detect: the native host's identification with its own scoring
// alone, as the WebAssembly module identifies (own_scoring.cpp stands in for
// uchardet and ICU's detector here too, taking their place in the host
// library's archive). Prints each file's detection as one JSON line, the
// candidates listed, as the package's tests compare it.
//
//   own_scoring_detect FILE...

#include <cstdio>

#include "convert.h"
#include "detection_json.h"

int main(int argc, char **argv) {
    tfhost::ConvertOptions options;
    options.identify.candidates = true;
    for (int i = 1; i < argc; ++i) {
        tfhost::ConvertResult r = tfhost::identifyFile(tfhost::Source::path(argv[i]), options);
        std::fputs(tfhost::detectionJson("", r).c_str(), stdout);
    }
    return 0;
}
