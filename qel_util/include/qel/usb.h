/* QEL_UTIL — USB bar-code scanners attached as HID devices. Calling rules: see qel/export.h.
 *
 * Calling order: QEL_INIT_USB once; per record QEL_CREATE_EVENT; then QEL_READ_USB with that
 * record's event, handle, report length and manufacturer as often as wanted (each call waits at
 * most 100 ms, sleeping), QEL_CLEAR_USB to drop queued readings; at the end QEL_CLOSE_HANDLE for
 * every device handle and event.
 *
 * Handles are int32_t numbers of a table in the library (never pointers, never reused while
 * open); 0 is never a handle. On Linux the devices are hidraw nodes: the user needs read and write
 * access to /dev/hidraw* of the scanners (packaging/70-qel-scanners.rules gives it to the
 * logged-in user). QEL_HID_ROOT, when set, names a folder that stands for "/" where the devices
 * are looked for (its sys/class/hidraw and dev), for tests and the device simulator.
 *
 * On Windows the devices are the interfaces of the HID class: the manufacturer is the device's
 * manufacturer string, the report length the HID class driver's input report length, a reading
 * one overlapped read of the device; notifications name the device interface
 * ("\\?\HID#VID_05E0&PID_1200#...") and come from a thread of the library that has a
 * message-only window registered for the HID class (the host's window is only passed back).
 */
#ifndef QEL_USB_H
#define QEL_USB_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* One scanner, as QEL_INIT_USB appends it. */
typedef struct QEL_USB_DEVICE {
    int32_t deviceHandle;      /* the open device */
    int32_t inputReportLength; /* bytes of an input report, its report-ID byte included */
    char manufacturer[128];    /* spaced upper-case name ("S Y M B O L"), zero-terminated */
} QEL_USB_DEVICE;

/* Appends the attached scanners (devices whose spaced manufacturer holds "S Y M B O L" or
 * "O E M"; other HID devices are not opened) to the caller's list: records[*count] onwards, never
 * beyond capacity, *count increased by the number appended. Returns how many scanners were found,
 * so a return above the room there was shows a cut; the scanners that found no room are closed
 * again. A NULL count appends nothing. A second call opens the scanners again. */
QEL_API int32_t QEL_INIT_USB(QEL_USB_DEVICE *records, int32_t capacity, int32_t *count);

/* A new event (signalled), 0 on failure. */
QEL_API int32_t QEL_CREATE_EVENT(void);

/* Waits at most 100 ms for one input report of the device and writes the reading in it to
 * `result` (zero-terminated, cut to its capacity): for a manufacturer holding "S Y M B O L", from
 * after the first zero byte found from byte 2 on up to the next zero byte; for any other, from
 * after the first zero byte found from byte 1 on up to the next carriage return (bytes count from
 * 0, the report-ID byte first); a missing end runs to the end of the report, a missing start
 * starts at byte 1. When no report came, when a handle is not a device or an event of this library
 * (an event passed as the device, a closed handle), or when the device was unplugged, `result` is
 * left as it was: a caller that reuses it clears it before each call. The event is reset. */
QEL_API void QEL_READ_USB(int32_t event, int32_t device, int32_t inputReportLength, char *manufacturer,
                          int32_t manufacturerCapacity, char *result, int32_t resultCapacity);

/* Drops the input reports the device has queued. */
QEL_API void QEL_CLEAR_USB(int32_t device);

/* Closes a device, an event or a notification handle; an unknown one is ignored. */
QEL_API void QEL_CLOSE_HANDLE(int32_t handle);

/* Arrival (arrived 1) and removal (0) of HID devices are handed to this callback of the host,
 * from a thread of the library, with the window given at registration and the device node
 * ("/dev/hidraw3"; the device interface on Windows). Set it before registering; NULL removes it. */
typedef void (*QEL_USB_NOTIFY)(int32_t window, int32_t arrived, const char *device, void *context);
QEL_API void QEL_SET_USB_NOTIFY(QEL_USB_NOTIFY callback, void *context);

/* Starts telling the callback about HID devices that come and go; returns the notification
 * handle, 0 when no callback is set or nothing can be watched. */
QEL_API int32_t QEL_REGISTER_NOTIFICATION_USB(int32_t window);

/* Stops it; the callback is not called for this registration once this returns. */
QEL_API void QEL_UNREGISTER_NOTIFICATION_USB(int32_t notification);

QEL_EXTERN_C_END

#endif
