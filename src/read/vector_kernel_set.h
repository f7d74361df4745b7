// Each level's entry points to the vector kernels of vector_scans.h, and the
// table that names them. A level's source file includes this file inside its
// own namespace after vector_scans.h, having named kLevel and kLevelName and
// declared kKernels; like vector_scans.h it has no include guard.

int asciiRun(const uint8_t *s, int n, uint16_t *out) {
    return asciiRunAt<kWidest>(s, n, out);
}

int threeByteRun(const uint8_t *s, int count, uint16_t *out) {
    return threeByteRunVector(s, count, out);
}

int utf16RunLE(const uint8_t *s, int n, uint16_t *out) {
    return utf16RunAt<kWidest, false>(s, n, out);
}

int utf16RunBE(const uint8_t *s, int n, uint16_t *out) {
    return utf16RunAt<kWidest, true>(s, n, out);
}

int ebcdicRun(const uint8_t *s, int n, uint16_t *out) {
    return ebcdicRunAt<kWidest>(s, n, out);
}

int lineBytesRun(const uint8_t *s, int n, uint8_t *out) {
    return lineBytesRunAt<kWidest>(s, n, out);
}

int singleByteRun(const uint8_t *s, int n, bool noLeads, uint16_t *out) {
    return singleByteRunAt<kWidest>(s, n, noLeads, out);
}

int pairRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    return pairRunInForm(s, n, test, out);
}

int mixedRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units) {
    return mixedRunInForm(s, n, test, out, units);
}

const KernelSet kKernels = {kLevel,        kLevelName, asciiRun,  threeByteRun,
                            utf16RunLE,    utf16RunBE, ebcdicRun, lineBytesRun,
                            singleByteRun, pairRun,    mixedRun};
