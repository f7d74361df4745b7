/*
 * pelmark.h -- the host utility services the filter imports from libpelmark.so:
 * global options and the mapping from file type to character set.
 *
 * libtextfilter.so binds UTGetGlobalOption and UTCharSetFromFileID by name at
 * load time, so a host process that defines its own (in the executable, or in
 * its own libpelmark.so) wins by the usual loader rules. The stand-in keeps a
 * per-process table with no locking: set it before opening streams. Beside it
 * each thread may keep values of its own, which win over the process-wide ones
 * for that thread only, so threads converting files with different settings
 * leave one another alone.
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

/*
 * The calling thread's own values: an option or a mapping set here is what
 * UTGetGlobalOption and UTCharSetFromFileID answer on this thread (a mapping to
 * 0 included) until it is cleared; then the process-wide value shows again.
 * Other threads never see them. UTSetThreadOption returns 0 when stored.
 */
PELMARK_API int32_t UTSetThreadOption(uint32_t optionId, const void *value, uint32_t size);
PELMARK_API void UTClearThreadOption(uint32_t optionId);
PELMARK_API void UTSetThreadCharSetForFileID(uint32_t fileId, uint32_t charset);
PELMARK_API void UTClearThreadCharSetForFileID(uint32_t fileId);

/*
 * Put options and mapping back as they are at start (no options, default
 * mapping) and forget the calling thread's own values.
 */
PELMARK_API void UTResetHostServices(void);

#ifdef __cplusplus
}
#endif

#endif /* PELMARK_H */
