// Each level's entry points to the vector kernels of vector_scans.h, and the
// table that names them (scan_kernels.def). A level's source file includes this
// file inside its own namespace after vector_scans.h, having named kLevel and
// kLevelName and declared kKernels; like vector_scans.h it has no include guard.

#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    int kernel params {                                                             \
        return vectorForm args;                                                     \
    }
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL

const KernelSet kKernels = {
    kLevel,
    kLevelName,
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) kernel,
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
};
