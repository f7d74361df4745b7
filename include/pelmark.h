/*
 * pelmark.h -- the host utility services the filter imports from libpelmark.so:
 * global options and the mapping from file type to character set.
 *
 * libtextfilter.so binds UTGetGlobalOption and UTCharSetFromFileID by name at
 * load time, so a host process that defines its own (in the executable, or in
 * its own libpelmark.so) wins by the usual loader rules. The stand-in keeps a
 * per-process table with no locking: set it before opening streams.
 */
#ifndef PELMARK_H
#define PELMARK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELMARK_API __attribute__((visibility("default")))
#else
#define PELMARK_API
#endif

/* Largest option value the stand-in stores, in bytes. */
#define PELMARK_OPTION_MAX 64

/*
 * Copy option optionId into value, whose size in bytes is *size.
 * 0 when written (then *size holds the stored length); nonzero when the
 * option is not set or does not fit, and nothing is written.
 */
PELMARK_API int32_t UTGetGlobalOption(uint32_t optionId, void *value, uint32_t *size);

/* The character set the host associates with a file type (0 when none). */
PELMARK_API uint32_t UTCharSetFromFileID(uint32_t fileId);

/* Store size bytes (at most PELMARK_OPTION_MAX) as option optionId. 0 when stored. */
PELMARK_API int32_t UTSetGlobalOption(uint32_t optionId, const void *value, uint32_t size);

/* Forget option optionId: afterwards UTGetGlobalOption reports it unreadable. */
PELMARK_API void UTClearGlobalOption(uint32_t optionId);

/* Map file type fileId (low 16 bits) to charset; 0 removes the mapping. */
PELMARK_API void UTSetCharSetForFileID(uint32_t fileId, uint32_t charset);

/* Put options and mapping back as they are at start (no options, default mapping). */
PELMARK_API void UTResetHostServices(void);

#ifdef __cplusplus
}
#endif

#endif /* PELMARK_H */
