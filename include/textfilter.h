/*
 * textfilter.h -- the public interface of the plain-text stream filter.
 *
 * A host loads libtextfilter.so, allocates one VwProc per document stream,
 * installs its output routines, opens the stream over its own file object and
 * then asks for text with VwStreamRead. The filter answers only through the
 * host's file object and the output routines; every entry point returns an
 * integer result and never produces a message.
 *
 * Calling order for one stream:
 *   VwAllocProc, VwLocalUp, VwSetSoRtn (for each routine), VwSetUser,
 *   VwStreamOpen, VwStreamSection, VwStreamRead (repeatedly),
 *   [VwStreamTell + VwGetData to mark a point, VwSetData + VwStreamSeek to return],
 *   VwStreamClose, VwLocalDown, VwFreeProc.
 *
 * Arguments described as 16-bit are passed in 32-bit integers of which only
 * the low 16 bits count; 16-bit results come back in the low 16 bits.
 */
#ifndef TEXTFILTER_H
#define TEXTFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TF_API __attribute__((visibility("default")))
#else
#define TF_API
#endif

/* ---- Records shared with the host ------------------------------------- */

/* The per-stream instance record. Opaque: the host only passes it back. */
typedef struct VwProc VwProc;

/* Host-owned record passed to VwStreamOpen (12 bytes). */
typedef struct OpenInfo {
    uint32_t reserved;      /* never read or written by the filter */
    uint32_t outputCharset; /* in: fallback character set; out: set of the emitted runs */
    uint32_t fileCharset;   /* in: the file's set as the host knows it (0: none); out: classified */
} OpenInfo;

/*
 * The host's file object begins with this row of operations; each gets the
 * object's own address first and returns 0 on success. A host embeds HostFile
 * as the first member of its own file object.
 */
typedef struct HostFile HostFile;
struct HostFile {
    void *slot0; /* never called */
    /* Deliver up to want bytes from the current position; *got = bytes delivered (0: end). */
    int32_t (*read)(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got);
    void *slot2; /* never called */
    /* Move the position: origin 0 = from the start, 2 = from the end. */
    int32_t (*seek)(HostFile *f, uint32_t origin, int32_t offset);
    /* Store the current position. */
    int32_t (*tell)(HostFile *f, uint32_t *offset);
    /* Answer question id (FI_*); ptr receives the answer where the id has one. */
    int32_t (*getInfo)(HostFile *f, uint32_t id, void *ptr);
    void *slot6; /* never called */
    /* 64-bit positioning; either slot may be NULL. */
    int32_t (*seek64)(HostFile *f, uint32_t origin, int64_t offset);
    int32_t (*tell64)(HostFile *f, int64_t *offset);
};

/* The routine table VwGetRtns fills: 36 pointer-sized slots owned by the host. */
#define VW_RTNS_SLOTS 36

/* Size in bytes of the save record copied by VwGetData and VwSetData. */
#define VW_SAVE_DATA_SIZE 28

/* ---- Results ------------------------------------------------------------ */

#define ERR_EMPTY_FILE 10 /* VwStreamOpen: the input holds no byte */
#define ERR_NO_MEMORY 11  /* VwStreamOpen: no input buffer (out of memory, or no file or record) */
#define END_OF_INPUT 0xFFFFu /* the value the filter's byte reader gives at the end */

/* ---- Output routines ---------------------------------------------------- */

/* SoRtnId values of the eight routines the filter calls (VwSetSoRtn). */
#define SORTN_SPECIAL_CHAR 2     /* SOSpecialChar(kind, user1, user2) */
#define SORTN_BREAK 5            /* SOBreak(kind, 0, user1, user2) -> answer */
#define SORTN_SECTION_TYPE 18    /* SOSectionType(0, 0, 0, user1, user2) */
#define SORTN_READ_SETUP 88      /* SOReadSetup(1, 0, user1, user2) */
#define SORTN_CHARSET_SWITCH 90  /* SOCharsetSwitch(charset, user1, user2) */
#define SORTN_TEXT_RUN 129       /* SOTextRun(units, count, charset, user1, user2) */
#define SORTN_PARA_ATTR 141      /* SOParaAttr(172, 1, 0, 0, user1, user2) */
#define SORTN_SECTION_FLAGS 142  /* SOSectionFlags(0x100000, user1, user2) */
#define SORTN_FIRST 1            /* ids run from 1 ... */
#define SORTN_LAST 145           /* ... to 145 */

/* The exact types the filter calls the routines through. */
typedef void (*SOTextRunFn)(const uint16_t *units, uint32_t count, uint32_t charset,
                            uint32_t user1, uint32_t user2);
typedef void (*SOSpecialCharFn)(uint32_t kind, uint32_t user1, uint32_t user2);
typedef uint32_t (*SOBreakFn)(uint32_t kind, uint32_t zero, uint32_t user1, uint32_t user2);
typedef void (*SOSectionTypeFn)(uint32_t a, uint32_t b, uint32_t c, uint32_t user1,
                                uint32_t user2);
typedef void (*SOSectionFlagsFn)(uint32_t flags, uint32_t user1, uint32_t user2);
typedef void (*SOReadSetupFn)(uint32_t a, uint32_t b, uint32_t user1, uint32_t user2);
typedef void (*SOParaAttrFn)(uint32_t attr, uint32_t a, uint32_t b, uint32_t c, uint32_t user1,
                             uint32_t user2);
typedef void (*SOCharsetSwitchFn)(uint32_t charset, uint32_t user1, uint32_t user2);

/* BreakKind: why a chunk ended (first argument of SOBreak). */
#define BREAK_PARAGRAPH 1     /* a paragraph end was decoded */
#define BREAK_END_OF_INPUT 2  /* the input ended */
#define BREAK_SPLIT 11        /* a reader limit; the text goes on in the next chunk */

/* The SOBreak answer that ends the read; any other answer continues it. */
#define STOP_ANSWER 1

/* SpecialKind: first argument of SOSpecialChar. */
#define SPECIAL_TAB 1
#define SPECIAL_PAGE_BREAK 4
#define SPECIAL_LINE_BREAK 5

/* Fixed arguments the filter passes. */
#define SECTION_FLAGS_VALUE 0x100000u /* SOSectionFlags */
#define PARA_ATTR_RIGHT_TO_LEFT 172   /* SOParaAttr: first argument of right-to-left text */

/* ---- Character sets (CharsetId, compared as whole 32-bit values) -------- */

#define CS_UNICODE 0x14B00000u  /* UTF-16; also the tag of every decoded Unicode run */
#define CS_UTF8 0x000B000Bu
#define CS_UTF16BE 0x14B00001u
#define CS_UTF16LE 0x14B00002u
#define CS_SHIFTJIS 0x13A40000u /* code page 932 */
#define CS_GBK 0x13A80000u      /* code page 936 */
#define CS_UHC 0x13B50000u      /* Unified Hangul, code page 949 */
#define CS_BIG5 0x13B60000u     /* code page 950 */
#define CS_EUCJP 0x0F0D0000u
#define CS_JIS 0x0F0C0000u      /* ISO-2022-JP double-byte set (JIS X 0208) */
#define CS_KATAKANA 0x000A0104u /* JIS X 0201 half-width katakana */
#define CS_DBCS_OTHER 0x800B0000u /* classified as double-byte, has no lead bytes */
#define CS_SEVEN_BIT 0x000C0101u  /* 7-bit text (also right-to-left) */
#define CS_ASCII_7BIT 0x10000100u /* 7-bit text */

/* The twelve EBCDIC code pages the EBCDIC reader takes. */
#define CS_EBCDIC_37 0x40250100u
#define CS_EBCDIC_273 0x41110100u
#define CS_EBCDIC_277 0x41150100u
#define CS_EBCDIC_278 0x41160100u
#define CS_EBCDIC_280 0x41180100u
#define CS_EBCDIC_284 0x411C0100u
#define CS_EBCDIC_285 0x411D0100u
#define CS_EBCDIC_297 0x41290100u
#define CS_EBCDIC_500 0x41F40100u
#define CS_EBCDIC_870 0x43660100u
#define CS_EBCDIC_871 0x43670100u
#define CS_EBCDIC_1026 0x44020100u

/* Sets whose text is always right-to-left, with CS_SEVEN_BIT. */
#define CS_ISO8859_6 0x00080106u   /* Arabic */
#define CS_ISO8859_8 0x00080108u   /* Hebrew */
#define CS_SEVEN_BIT_2 0x000C0102u /* the other two 7-bit right-to-left sets */
#define CS_SEVEN_BIT_3 0x000C0103u
#define CS_ASMO_708 0x12C40100u     /* Arabic */
#define CS_CP710 0x12C60100u        /* Arabic */
#define CS_CP720 0x12D00100u        /* DOS Arabic */
#define CS_CP862 0x135E0100u        /* DOS Hebrew */
#define CS_WINDOWS_1255 0x14E70100u /* Hebrew */
#define CS_WINDOWS_1256 0x14E80100u /* Arabic */
#define CS_RIGHT_TO_LEFT_OTHER 0x800A0100u

/* 1 when cs is one of the twelve EBCDIC code pages. */
static inline int TFCharsetIsEbcdic(uint32_t cs) {
    switch (cs) {
        case CS_EBCDIC_37:
        case CS_EBCDIC_273:
        case CS_EBCDIC_277:
        case CS_EBCDIC_278:
        case CS_EBCDIC_280:
        case CS_EBCDIC_284:
        case CS_EBCDIC_285:
        case CS_EBCDIC_297:
        case CS_EBCDIC_500:
        case CS_EBCDIC_870:
        case CS_EBCDIC_871:
        case CS_EBCDIC_1026:
            return 1;
        default:
            return 0;
    }
}

/* 1 when text in cs is right-to-left whatever it holds. */
static inline int TFCharsetIsRightToLeft(uint32_t cs) {
    switch (cs) {
        case CS_ISO8859_6:
        case CS_ISO8859_8:
        case CS_SEVEN_BIT:
        case CS_SEVEN_BIT_2:
        case CS_SEVEN_BIT_3:
        case CS_ASMO_708:
        case CS_CP710:
        case CS_CP720:
        case CS_CP862:
        case CS_WINDOWS_1255:
        case CS_WINDOWS_1256:
        case CS_RIGHT_TO_LEFT_OTHER:
            return 1;
        default:
            return 0;
    }
}

/* 1 when cs is read as 7-bit text, cut down to printable ASCII. */
static inline int TFCharsetIsSevenBit(uint32_t cs) {
    return cs == CS_SEVEN_BIT || cs == CS_ASCII_7BIT;
}

/* ---- File types (FileId) ------------------------------------------------ */

/* The three file types whose character set VwStreamOpen asks the host's
   mapping for (UTCharSetFromFileID). */
#define FILE_ID_EBCDIC_TEXT 1184
#define FILE_ID_UNICODE_TEXT 4003
#define FILE_ID_UTF8_TEXT 4025

/* 1 when the character set of fileId (low 16 bits) comes from the host's mapping. */
static inline int TFFileIdAsksHost(uint32_t fileId) {
    uint32_t id = fileId & 0xFFFFu;
    return id == FILE_ID_EBCDIC_TEXT || id == FILE_ID_UNICODE_TEXT || id == FILE_ID_UTF8_TEXT;
}

/* ---- Instance record bits ----------------------------------------------- */

#define RF_UTF16 0x0200u     /* readerFlags: UTF-16 input */
#define RF_BIGENDIAN 0x0400u /* readerFlags: with RF_UTF16, big-endian */
#define RF_EBCDIC 0x8000u    /* readerFlags: EBCDIC input */
#define SF_EOF 0x0008u       /* stateFlags: the line readers have reported the end */

/* ---- Host options (read through UTGetGlobalOption) ---------------------- */

#define OPT_BUFFER_KB 0x70u         /* u32: input buffer size in KiB (default 2) */
#define OPT_TEXT_FLAGS 0x42B64u     /* u32: text flag bits below */
#define TF_FORMFEED_AS_NUL 0x200u   /* a form feed becomes one 0x0000 unit, not a page break */
#define DEFAULT_BUFFER_KB 2

/* ---- HostFile getInfo questions ----------------------------------------- */

#define FI_HAS_ALT_FILE 4 /* ptr NULL; 0 = another file object should be read */
#define FI_ALT_FILE 10    /* ptr receives a HostFile*: the object to read through */
#define FI_USE_SEEK64 24  /* ptr NULL; 0 = position with seek64/tell64 */

/* ---- VwGetInfo ids -------------------------------------------------------- */

#define VWINFO_SAVE_SIZE 1     /* u16: 28 */
#define VWINFO_FILE_COUNT 6    /* u16: 73 */
#define VWINFO_FILE_IDS 7      /* 73 x u16 file-type ids */
#define VWINFO_BUILD_DATE 8    /* 12 bytes: "Mmm dd yyyy" and a zero byte */
#define VWINFO_BUILD_TIME 9    /* 9 bytes: "hh:mm:ss" and a zero byte */
#define VWINFO_LAST 13         /* ids 1 to 13 are known */
#define VWINFO_FILE_TYPES 73

/* ---- Entry points --------------------------------------------------------- */

/* Fill the host's 36-slot routine table; which slots depends on version (0, 19, 23, 30). */
TF_API void VwGetRtns(void **table36, uint32_t version);

/* Write the value of infoId (1..13) at dest; 1 when known, 0 (nothing written) otherwise. */
TF_API uint32_t VwGetInfo(void *dest, uint32_t infoId);

/* A new zero-filled instance record, or NULL when memory is short. */
TF_API VwProc *VwAllocProc(void);

/* Free a record from VwAllocProc. Does not close its stream. */
TF_API void VwFreeProc(VwProc *p);

/* Store value at location and reset every output routine to SODummy. */
TF_API void VwLocalUp(uint32_t value, uint32_t *location, VwProc *p);

/* Store value at location; nothing else. */
TF_API void VwLocalDown(uint32_t value, uint32_t *location);

/* Install routine (NULL: SODummy) for SoRtnId soRtnId (low 16 bits, signed; 1..145). */
TF_API void VwSetSoRtn(uint32_t soRtnId, void (*routine)(void), VwProc *p);

/* Set the two values passed last to every output routine. */
TF_API void VwSetUser(uint32_t user1, uint32_t user2, VwProc *p);

/* Copy the 28-byte save record out of / back into the record. */
TF_API void VwGetData(void *image28, VwProc *p);
TF_API void VwSetData(const void *image28, VwProc *p);

/* Open a stream over f. info may be NULL. 0, ERR_EMPTY_FILE or ERR_NO_MEMORY.
 * A stream still open on p is closed first (its input buffer released). A NULL
 * f or p gets ERR_NO_MEMORY and nothing is touched. */
TF_API int32_t VwStreamOpen(HostFile *f, uint32_t fileId, uint32_t unused, OpenInfo *info,
                            VwProc *p);

/* Declare the stream's one section (SOSectionType, SOSectionFlags). Returns 0. */
TF_API int32_t VwStreamSection(void *hostFile, VwProc *p);

/* Emit text chunk by chunk until SOBreak answers STOP_ANSWER. Returns 0. */
TF_API int32_t VwStreamRead(void *hostFile, VwProc *p);

/* Remember the current input position in the record. Returns 0. */
TF_API int32_t VwStreamTell(void *hostFile, VwProc *p);

/* Go back to the remembered position. 0, or -1 when the host's seek fails. */
TF_API int32_t VwStreamSeek(void *hostFile, VwProc *p);

/* Release the stream's input buffer; with no stream open, nothing. After it,
 * and after a failed open, VwStreamRead and VwStreamTell return 0 and call no
 * routine and VwStreamSeek returns -1: reading on after close is the host's
 * fault, and gets no text. */
TF_API void VwStreamClose(void *hostFile, VwProc *p);

/* Does nothing; returns 0. */
TF_API int32_t VwDoSpecial(void);

/* The no-op routine that fills every empty output slot, and its three other names. */
TF_API void SODummy(void);
TF_API void VwGetSectionDataFunc(void);
TF_API void VwSetSectionDataFunc(void);
TF_API void VwStreamReadRecord(void);

#ifdef __cplusplus
}
#endif

#endif /* TEXTFILTER_H */
