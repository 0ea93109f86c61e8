/* qzZibClientApi: the client library through which an application drives a
   production print controller over the network.

   Every function is exported with C linkage. Handles are pointers to channel
   slots; the open functions return -1 (or NULL) on failure. QELM messages
   that cross this interface are allocated and freed with qzZIBallocQelmMsg
   and qzZIBdeallocQelmMsg. */
#ifndef QZ_ZIB_CLIENT_API_H
#define QZ_ZIB_CLIENT_API_H

#include <stdint.h>

#ifdef __cplusplus
#define QZ_ZIB_EXTERN_C extern "C"
#else
#define QZ_ZIB_EXTERN_C
#endif

#define QZ_ZIB_API QZ_ZIB_EXTERN_C __attribute__((visibility("default")))

/* ---- message memory ---------------------------------------------------- */

/* A zero-filled message of size bytes that ends exactly at the end of its
   last page; NULL when it cannot be had. */
QZ_ZIB_API void* qzZIBallocQelmMsg(uint32_t size);
/* Frees a message from qzZIBallocQelmMsg (NULL is ignored); returns NULL. */
QZ_ZIB_API void* qzZIBdeallocQelmMsg(void* message);

/* ---- engine model and speed -------------------------------------------- */

#define QZ_ZIB_ENGINE_NAME_SIZE 32
#define QZ_ZIB_ENGINE_SPEED_WORDS 4

/* Copies the engine's model name with its NUL into name, a buffer of
   QZ_ZIB_ENGINE_NAME_SIZE bytes; "" while the model is unknown. NULL is left
   alone. Returns 0. */
QZ_ZIB_API int qzZIBgetEngineName(char* name);
/* Writes the engine's speed (0 while unknown) into all QZ_ZIB_ENGINE_SPEED_WORDS
   words of speed. NULL is left alone. Returns 0. */
QZ_ZIB_API int qzZIBgetEngineSpeed(uint32_t* speed);

#endif
