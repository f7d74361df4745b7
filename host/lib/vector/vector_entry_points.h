// Each level's entry points to the kernels of vector_kernels.h, and the table
// that names them (host_kernels.def). A level's source file includes this file
// inside its own namespace after vector_kernels.h, having named kLevel and
// kLevelName; like vector_kernels.h it has no include guard.

#define TF_HOST_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm) \
    size_t kernel params {                                              \
        return vectorForm args;                                         \
    }
#include "vector/host_kernels.def"
#undef TF_HOST_KERNEL

extern const HostKernels kKernels;
const HostKernels kKernels = {
    kLevel,
    kLevelName,
#define TF_HOST_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm) kernel,
#include "vector/host_kernels.def"
#undef TF_HOST_KERNEL
};
