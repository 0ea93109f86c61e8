// Socket events: the network events of a socket that a waiter selects (data,
// close), what of them occurred, and the wait of a receive task on its wake
// event plus up to 63 socket events at once.
//
// A socket event is level-triggered like poll(): data is reported while some
// is pending, so a reader clears the selection before it reads. A close (a
// hang-up, or a peek that finds the stream at its end) is reported once and
// only when no data is pending; after that the socket event never fires again
// until it is selected anew.
#pragma once
#include <cstdint>

#include "pl_mutex.h"  // pl_wait_result, PL_INFINITE
#include "pl_socket.h"

constexpr uint32_t PL_FD_READ = 0x01;
constexpr uint32_t PL_FD_CLOSE = 0x20;

// A plain record that its owner allocates and initialises. The waiting
// thread reads it while another may select or clear it; those accesses are
// atomic.
struct pl_sock_event {
  pl_socket_t sock;   // the socket selected on, PL_INVALID_SOCKET when none
  uint32_t selected;  // PL_FD_READ | PL_FD_CLOSE, 0 when cleared
  uint32_t closed;    // 1 once a close was reported
  pl_socket_t nonblocking;  // the socket this event made non-blocking, PL_INVALID_SOCKET when none
};

void pl_sock_event_init(pl_sock_event* ev);
// Selects the events (PL_FD_READ, PL_FD_CLOSE) of the socket on ev, replacing
// an earlier selection, and makes the socket non-blocking. 0 or a socket
// error number (Winsock numbers, as pl_socket.h). A socket that this event
// already made non-blocking is not switched again; the event's owner clears
// it before the socket is closed.
int pl_sock_event_select(pl_sock_event* ev, pl_socket_t sock, uint32_t events);
// The selected events that occurred, into *occurred (0 when none). 0 or a
// socket error number.
int pl_sock_event_enum(pl_sock_event* ev, uint32_t* occurred);
// Clears the selection and puts the socket back into blocking mode. 0 or a
// socket error number.
int pl_sock_event_clear(pl_sock_event* ev);
// Clears the selection and leaves the socket non-blocking: for a reader that
// clears the selection only while it reads and selects again after, so the
// socket's mode is not switched twice per read.
void pl_sock_event_pause(pl_sock_event* ev);
// True while ev holds sock non-blocking (selected or paused); a reader then
// waits for data itself where a blocking receive would.
bool pl_sock_event_holds_nonblocking(const pl_sock_event* ev, pl_socket_t sock);

// An auto-reset event that poll() can see (an eventfd): a wait that reports
// it also resets it.
struct pl_wake_event {
  int fd;  // -1 when not created
};

bool pl_wake_event_init(pl_wake_event* ev);
void pl_wake_event_set(pl_wake_event* ev);
void pl_wake_event_close(pl_wake_event* ev);

constexpr uint32_t PL_SOCK_EVENT_WAIT_MAX = 63;

// Waits until the wake event is set or one of the count socket events has
// something to report. Returns the lowest entry that is ready: 0 for the wake
// event (which is then reset), k for events[k - 1]; PL_WAIT_TIMEOUT when the
// time ran out (PL_INFINITE waits without limit); PL_WAIT_FAILED when the wait
// failed or count exceeds PL_SOCK_EVENT_WAIT_MAX. wake may be NULL.
uint32_t pl_sock_event_wait(pl_wake_event* wake, pl_sock_event* const* events, uint32_t count,
                           uint32_t timeout_ms);
