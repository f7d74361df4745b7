// exit_status.h -- the command's exit statuses, and how the statuses of the
// files of one run combine into the one the command exits with.

#ifndef TEXTFILTER_CLI_EXIT_STATUS_H
#define TEXTFILTER_CLI_EXIT_STATUS_H

enum class ExitStatus : int {
    Ok = 0,             // every file converted (or was identified, with --detect)
    Failed = 1,         // some file failed: it could not be read or written,
                        // looked binary, or the filter refused it
    Usage = 2,          // a usage error, or a plan that cannot run (a '..' path
                        // below --output-dir, two inputs onto one output, an
                        // output that is an input), found before any file is touched
    Damaged = 3,        // some file had damaged bytes under --strict
    LowConfidence = 4,  // some file was identified below --min-confidence
};

// The status of a run holding a file of status a and one of status b: a
// failure wins over a file identified below --min-confidence, which wins over
// damage under --strict, which wins over success. (Usage is found before any
// file is converted, so it never meets the others; it would win.)
inline ExitStatus worseExitStatus(ExitStatus a, ExitStatus b) {
    auto rank = [](ExitStatus s) {
        switch (s) {
            case ExitStatus::Ok:
                return 0;
            case ExitStatus::Damaged:
                return 1;
            case ExitStatus::LowConfidence:
                return 2;
            case ExitStatus::Failed:
                return 3;
            case ExitStatus::Usage:
                return 4;
        }
        return 4;
    };
    return rank(a) >= rank(b) ? a : b;
}

inline int exitCode(ExitStatus s) {
    return static_cast<int>(s);
}

#endif
