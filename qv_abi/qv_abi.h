/*
 * qv_abi.h — the binary interface between a Quorvel host and a .qvm plug-in.
 *
 * This header is the single definition of that interface. Both module frames
 * (qv_sdk, qv_sdk2) and the stand-in host include it; nothing else declares
 * these records or constants.
 *
 * The product is the 32-bit Windows layout: integers and pointers are 32 bits,
 * little-endian, every entry uses the C calling convention (cdecl: arguments
 * right to left on the stack, caller cleans up), and `opt` is a float passed
 * in a 32-bit stack slot. In 32-bit builds every record size and field offset
 * below is checked at compile time.
 *
 * On x86-64 the same declarations give the natural 64-bit layout (pointers
 * and pointer-carrying results widen to 64 bits). That build exists for
 * development, tests, sanitizers and offline hosting; it is not a product
 * binary and no real host loads it.
 *
 * Threads: the host calls into one module object from one thread at a time.
 * Different objects may be driven from different threads. Nothing here locks.
 */
#ifndef QV_ABI_H
#define QV_ABI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__) || defined(_M_IX86)
#  define QV_ABI_32BIT 1
#  if defined(_MSC_VER)
#    define QV_CDECL __cdecl
#  else
#    define QV_CDECL __attribute__((cdecl))
#  endif
#else
#  define QV_ABI_32BIT 0
#  define QV_CDECL
#endif

/* Marks an exported entry. Windows builds export through a .def file (so
 * the names stay undecorated and nothing else is exported); ELF builds
 * compile with hidden visibility and open up only these. */
#if defined(__ELF__)
#  define QV_EXPORT __attribute__((visibility("default")))
#else
#  define QV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pin data types (QVPinProperties.datatype) ------------------------- */
enum {
    DT_CHOICE  = 0, /* 16-bit index into the comma-separated choice list     */
    DT_STRING  = 1, /* text; the host keeps it and writes a char* to the pin */
    DT_BOOLEAN = 4, /* 8-bit, 0 or 1                                          */
    DT_FSAMPLE = 5, /* float sample buffer, one value per frame; 1.0 = 10 V  */
    DT_FLOAT32 = 6, /* 32-bit float                                           */
    DT_WORD32  = 8  /* 32-bit word; second generation only                    */
};

/* ---- Pin directions (QVPinProperties.direction) ------------------------ */
enum {
    DR_IN        = 0, /* input                                              */
    DR_OUT       = 1, /* output                                             */
    DR_PARAMETER = 3  /* a module setting; its value arrives like an input's */
};

/* ---- Pin flags (QVPinProperties.flags) --------------------------------- */
enum {
    IO_AUTO_REPEAT      = 0x8,     /* last described pin only: extra host pins copy it */
    IO_FILE_PATH        = 0x10,    /* DT_STRING holds a file name; path via HC_FILE_PATH */
    IO_PRIVATE          = 0x100,
    IO_HOST_HINT_200    = 0x200,   /* set on some audio inputs; not interpreted */
    IO_UI_COMMUNICATION = 0x400,   /* GUI-side pin; from 2230 no processing pin ... */
    IO_UI_AND_DSP       = 0x8000,  /* ... unless this is set as well             */
    IO_PATCH_STORE      = 0x10000, /* needs IO_PRIVATE, IO_UI_COMMUNICATION or DR_OUT */
    IO_HOST_HINT_20000  = 0x20000  /* set by some modules; not interpreted       */
};

/* ---- Pin statuses (EV_PIN_STATUS int_value, HC_OUTPUT_STATUS value) ---- */
enum {
    PS_STATIC     = 0, /* the value is constant                             */
    PS_ONE_CHANGE = 1, /* it changed once and is constant again             */
    PS_STREAMING  = 2  /* it may change on every sample                     */
};

/* ---- Event types (QvEvent.event_type); any other type is ignored ------- */
enum {
    EV_PIN_STATUS  = 0,  /* ptr = pin index, int_value = status; first
                            generation also int_value2 = the pin's new value */
    EV_DATA        = 2,  /* int_value, low 16 bits of int_value2 → OnDataEvent */
    EV_CALLBACK    = 3,  /* first generation: ptr → QvCallbackPair the module
                            allocated; the frame calls and frees it          */
    EV_MEMBER_CALL = 21  /* second generation: ptr = QvMemberEntry to run    */
};

/* ---- Dispatcher opcodes (host → module; result 0 unless stated) -------- */
enum {
    OP_OPEN                   = 0,  /* once, before the first process call     */
    OP_CLOSE                  = 1,  /* Close(), destroy the object; result 1;
                                       the record is invalid afterwards       */
    OP_SAMPLE_RATE            = 2,  /* rate in opt (float Hz)                  */
    OP_BLOCK_SIZE             = 3,  /* largest sampleFrames, in value          */
    OP_QUERY_A                = 4,  /* first generation: 1 if the query holds  */
    OP_QUERY_B                = 5,  /* first generation: 1 if the query holds  */
    OP_GET_PIN_PROPERTIES     = 6,  /* index, ptr = zeroed QVPinProperties;
                                       1 if the pin exists (record filled), 0
                                       past the last pin (nothing written)    */
    OP_ADD_EVENT              = 7,  /* first generation: ptr = QvEvent to queue
                                       (copied during the call)               */
    OP_RESUME                 = 8,  /* wakes a module after HC_SLEEP; 2230
                                       passes index > 0 on to the module      */
    OP_GET_MODULE_INFO        = 9,  /* first generation: ptr = QVModuleInfo    */
    OP_EVENTS_EMPTY           = 10, /* first generation: 1 if no event queued  */
    OP_FRAME_VERSION          = 11, /* first generation: 1000 (rev. 2) or 0    */
    OP_HOST_REQUEST           = 12, /* second generation: reserved request     */
    OP_PROCESS_FUNCTION_INFO  = 13  /* 2230: address of QVProcessFunctionInfo  */
};

/* ---- Host callback opcodes (module → host; unlisted arguments are 0) --- */
enum {
    HC_OUTPUT_STATUS      = 0,  /* index = output pin, value = status,
                                   ptr = sample clock it takes effect at     */
    HC_PIN_QUERY          = 1,  /* index = pin; result compared with 0        */
    HC_TEXT_CHANGED       = 2,  /* first generation: index = DT_STRING pin,
                                   value = the event's int_value2            */
    HC_SAMPLE_CLOCK       = 3,  /* result: the host's current sample clock    */
    HC_OUTPUT_DATA        = 4,  /* index = pin, value, ptr                    */
    HC_PIN_BUFFER         = 7,  /* index = DT_FSAMPLE pin; result: float* of
                                   its buffer (pins without a member, at Open) */
    HC_BUFFER_START_CLOCK = 8,  /* index = pin; result: sample clock of
                                   element 0 of that pin's current buffer    */
    HC_SLEEP              = 10, /* no process calls until OP_RESUME           */
    HC_PIN_COUNT          = 14, /* result: pins the host keeps for this
                                   instance (described plus repeats)         */
    HC_FILE_PATH          = 16, /* index = IO_FILE_PATH pin, value = buffer
                                   size (300), ptr = char buffer; the host
                                   writes the path, always NUL-terminated    */
    HC_ADD_EVENT          = 19, /* ptr = QvEvent (next = 0); the host copies it
                                   and delivers it through event_function    */
    HC_PROCESS_CHANGED    = 22  /* record's process_function was rewritten    */
};

/* ---- GUI-side opcodes (host → GUI object, through QVGuiRecord) --------- */
enum {
    GOP_OPEN       = 0,  /* GuiOpen(index == 1)                              */
    GOP_CLOSE      = 1,  /* GuiClose(), destroy the object; result 1         */
    GOP_PIN_CHANGE = 7,  /* OnGuiPinChange({index, object})                  */
    GOP_QUERY      = 10  /* answers true/false in the result's low 8 bits    */
    /* 2..6, 8, 9, 11, 12 reach handlers that do nothing; others answer 0.   */
};

/* ---- GUI-side callback opcodes (GUI object → host) --------------------- */
enum {
    GHC_SET_TEXT      = 6,  /* index = pin, ptr = text ("" for none)        */
    GHC_GET_TEXT      = 7,  /* index = pin; result: host's text (caller copies) */
    GHC_GET_VALUE     = 14, /* index = pin, ptr = 32-bit variable to fill   */
    GHC_SET_VALUE     = 15, /* index = pin, float in opt or integer in value */
    GHC_GET_WIDE_TEXT = 17  /* value 0: length in 16-bit units; then value =
                               length and ptr = buffer to fill              */
};

/* ---- Records ------------------------------------------------------------ */

/* Identity. Owned by the host, which copies the strings; a module writes
 * these fields and nothing else. */
typedef struct QVModuleInfo {
    const char* id;          /* unique identifier                           */
    const char* name;        /* display name                                */
    const char* about;       /* help text                                   */
    int32_t     info_flags;  /* written only by modules that have one       */
    int32_t     reserved;    /* never written                               */
    int32_t     sdk_version; /* second generation: 2080, 2120 or 2230       */
} QVModuleInfo;

/* One pin description. The requester zeroes it; the module fills it. */
typedef struct QVPinProperties {
    void*       variable_address; /* module member holding the value (for
                                     DT_FSAMPLE: a float* member that receives
                                     the buffer address); 0 = own storage   */
    int32_t     direction;        /* DR_*                                    */
    int32_t     datatype;         /* DT_*                                    */
    const char* name;             /* pin label                               */
    const char* default_value;    /* initial value as text, or null          */
    const char* datatype_extra;   /* choice list, range text, extension, or null */
    int32_t     flags;            /* IO_* bits                               */
    int32_t     reserved;         /* left 0                                  */
} QVPinProperties;

/* A time-stamped event. `next` links the first-generation queue and is 0
 * whenever an event crosses the interface. */
typedef struct QvEvent {
    uint32_t        time_stamp; /* sample clock it takes effect at (unsigned) */
    int32_t         event_type; /* EV_*                                      */
    int32_t         int_value;
    int32_t         int_value2;
    void*           ptr;        /* pin index, pair or member entry, by type  */
    struct QvEvent* next;
} QvEvent;

/* EV_CALLBACK payload (first generation): allocated by the module, called
 * with its user data and freed by the frame. */
typedef struct QvCallbackPair {
    void* user_data;
    void (QV_CDECL *function)(void* user_data);
} QvCallbackPair;

/* EV_MEMBER_CALL payload (second generation): a C-callable entry that runs
 * one member of the module object. */
typedef void (QV_CDECL *QvMemberEntry)(void* object);

/* Module → host. `record` is always the caller's own record (module record
 * or GUI record). Called on the thread that called into the module. A null
 * callback means every query answers 0. */
typedef intptr_t (QV_CDECL *QVHostCallback)(void* record, int32_t opcode,
                                            int32_t index, int32_t value,
                                            void* ptr, float opt);

struct QVModuleRecord1;
struct QVModuleRecord2;
struct QVGuiRecord;

/* Host → module, first generation: forwards to the object's Dispatch. */
typedef intptr_t (QV_CDECL *QVDispatcher1)(struct QVModuleRecord1* record,
                                           int32_t opcode, int32_t index,
                                           int32_t value, void* ptr, float opt);
/* First generation processing: ProcessWithEvents(bufferOffset, sampleFrames),
 * sampleFrames > 0; processes elements bufferOffset … +sampleFrames−1. */
typedef void (QV_CDECL *QVProcess1)(struct QVModuleRecord1* record,
                                    int32_t bufferOffset, int32_t sampleFrames);

/* Host → module, second generation: forwards to the object's Dispatch. */
typedef intptr_t (QV_CDECL *QVDispatcher2)(struct QVModuleRecord2* record,
                                           int32_t opcode, int32_t index,
                                           int32_t value, void* ptr, float opt);
/* Second generation processing: the module's current process function,
 * called with record->object. Re-read after every HC_PROCESS_CHANGED. */
typedef void (QV_CDECL *QVProcessFunction)(void* object,
                                           int32_t bufferOffset,
                                           int32_t sampleFrames);
/* Second generation event delivery: called when the host clock equals
 * event->time_stamp, before the samples from that clock on are processed. */
typedef void (QV_CDECL *QVEventFunction)(void* object, QvEvent* event);

/* Host → GUI object. */
typedef intptr_t (QV_CDECL *QVGuiDispatcher)(struct QVGuiRecord* record,
                                             int32_t opcode, int32_t index,
                                             int32_t value, void* ptr, float opt);

/* First-generation module record (108 bytes), returned by `main`; lives in
 * the module object until OP_CLOSE. Zeroed before the fields are set. */
typedef struct QVModuleRecord1 {
    int32_t       magic;        /* deliverable's own constant; not read back */
    QVDispatcher1 dispatcher;
    int32_t       reserved0[6];
    void*         object;       /* the module object                        */
    int32_t       reserved1;
    int32_t       version;      /* 1                                         */
    QVProcess1    process;
    int32_t       reserved2[15];
} QVModuleRecord1;

/* Second-generation module record (48 bytes), returned by makeModule kind 1.
 * Zeroed before the fields are set. */
typedef struct QVModuleRecord2 {
    int32_t           magic;          /* deliverable's own constant           */
    int32_t           version;        /* 1                                    */
    void*             host_data;      /* makeModule's 4th argument; unread    */
    void*             object;         /* the module object                    */
    int32_t           reserved0;
    QVDispatcher2     dispatcher;
    QVProcessFunction process_function; /* current process function entry   */
    QVEventFunction   event_function;
    int32_t           reserved1[4];
} QVModuleRecord2;

/* GUI-side record (40 bytes), returned by makeModule kind 2. */
typedef struct QVGuiRecord {
    int32_t         magic;      /* QV_GUI_MAGIC                              */
    int32_t         version;    /* 1                                         */
    QVGuiDispatcher dispatcher;
    void*           host_data;  /* makeModule's 4th argument                 */
    void*           object;     /* the GUI object                            */
    int32_t         reserved[5];
} QVGuiRecord;

#define QV_GUI_MAGIC 0x5156504D /* 'QVPM'; bytes "MPVQ" in memory */

/* OP_PROCESS_FUNCTION_INFO answer (2230): one static record per plug-in,
 * rewritten by every request. */
typedef struct QVProcessFunctionInfo {
    int32_t one;            /* 1                                             */
    int32_t reference_size; /* bytes of the stored process-function reference */
    void*   reference;      /* its address inside the module object          */
    int32_t reserved;       /* 0                                             */
} QVProcessFunctionInfo;

/* ---- Exported entries --------------------------------------------------- */

/* First generation `main(callback)`: creates one module object and returns
 * its record, or 0 when it cannot be allocated. */
typedef QVModuleRecord1* (QV_CDECL *QVMainEntry)(QVHostCallback callback);

/* Second generation `getModuleProperties(index, info)`: index 0 fills the
 * identity and answers 1; any other index answers 0. */
typedef int32_t (QV_CDECL *QVGetModulePropertiesEntry)(int32_t index,
                                                       QVModuleInfo* info);

/* Second generation `makeModule(index, kind, callback, host_data)`: kind 1
 * returns a QVModuleRecord2, kind 2 (where supported) a QVGuiRecord; every
 * other request, or a failed allocation, returns 0. */
typedef void* (QV_CDECL *QVMakeModuleEntry)(int32_t index, int32_t kind,
                                            QVHostCallback callback,
                                            void* host_data);

enum { QV_KIND_PROCESSING = 1, QV_KIND_GUI = 2 };
enum { QV_FILE_PATH_SIZE = 300 }; /* HC_FILE_PATH buffer, terminator included */

#define QV_ENTRY_MAIN                  "main"
#define QV_ENTRY_GET_MODULE_PROPERTIES "getModuleProperties"
#define QV_ENTRY_MAKE_MODULE           "makeModule"

/* ---- The 32-bit layout is the product: check every offset -------------- */
#if QV_ABI_32BIT
#  ifdef __cplusplus
#    define QV_ASSERT_LAYOUT(cond) static_assert(cond, #cond)
#  else
#    define QV_ASSERT_LAYOUT(cond) _Static_assert(cond, #cond)
#  endif
QV_ASSERT_LAYOUT(sizeof(QVModuleInfo) == 24);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, id) == 0);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, name) == 4);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, about) == 8);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, info_flags) == 12);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, reserved) == 16);
QV_ASSERT_LAYOUT(offsetof(QVModuleInfo, sdk_version) == 20);

QV_ASSERT_LAYOUT(sizeof(QVPinProperties) == 32);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, variable_address) == 0);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, direction) == 4);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, datatype) == 8);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, name) == 12);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, default_value) == 16);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, datatype_extra) == 20);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, flags) == 24);
QV_ASSERT_LAYOUT(offsetof(QVPinProperties, reserved) == 28);

QV_ASSERT_LAYOUT(sizeof(QvEvent) == 24);
QV_ASSERT_LAYOUT(offsetof(QvEvent, time_stamp) == 0);
QV_ASSERT_LAYOUT(offsetof(QvEvent, event_type) == 4);
QV_ASSERT_LAYOUT(offsetof(QvEvent, int_value) == 8);
QV_ASSERT_LAYOUT(offsetof(QvEvent, int_value2) == 12);
QV_ASSERT_LAYOUT(offsetof(QvEvent, ptr) == 16);
QV_ASSERT_LAYOUT(offsetof(QvEvent, next) == 20);

QV_ASSERT_LAYOUT(sizeof(QVModuleRecord1) == 108);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, magic) == 0);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, dispatcher) == 4);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, reserved0) == 8);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, object) == 32);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, reserved1) == 36);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, version) == 40);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, process) == 44);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord1, reserved2) == 48);

QV_ASSERT_LAYOUT(sizeof(QVModuleRecord2) == 48);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, magic) == 0);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, version) == 4);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, host_data) == 8);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, object) == 12);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, reserved0) == 16);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, dispatcher) == 20);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, process_function) == 24);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, event_function) == 28);
QV_ASSERT_LAYOUT(offsetof(QVModuleRecord2, reserved1) == 32);

QV_ASSERT_LAYOUT(sizeof(QVGuiRecord) == 40);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, magic) == 0);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, version) == 4);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, dispatcher) == 8);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, host_data) == 12);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, object) == 16);
QV_ASSERT_LAYOUT(offsetof(QVGuiRecord, reserved) == 20);

QV_ASSERT_LAYOUT(sizeof(QVProcessFunctionInfo) == 16);
QV_ASSERT_LAYOUT(offsetof(QVProcessFunctionInfo, one) == 0);
QV_ASSERT_LAYOUT(offsetof(QVProcessFunctionInfo, reference_size) == 4);
QV_ASSERT_LAYOUT(offsetof(QVProcessFunctionInfo, reference) == 8);
QV_ASSERT_LAYOUT(offsetof(QVProcessFunctionInfo, reserved) == 12);

QV_ASSERT_LAYOUT(sizeof(QvCallbackPair) == 8);
#  undef QV_ASSERT_LAYOUT
#endif

#ifdef __cplusplus
}
#endif

#endif /* QV_ABI_H */
