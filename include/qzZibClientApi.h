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

#endif
