"""The user interface played from Python: loads libluskoxr_native.so by name
(through LD_LIBRARY_PATH) and reaches it only through its C entries, with its
own encoder and reply reader.

The reference rule is the user interface's: retain a handle before each call
that passes it while it is still in use, release it once after the last.
Scripts end with os._exit (see finish), since the library's threads run
until the process is gone.
"""

import ctypes as C
import itertools
import os
import queue
import struct
import sys
import threading

# --- the runtime's message object and native-API table, public layouts ------


class _TypedData(C.Structure):
    _fields_ = [("type", C.c_int32), ("length", C.c_ssize_t),
                ("values", C.POINTER(C.c_uint8))]


class _Value(C.Union):
    _fields_ = [("as_typed_data", _TypedData), ("reserved", C.c_uint8 * 40)]


class CObject(C.Structure):
    _fields_ = [("type", C.c_int32), ("value", _Value)]


assert C.sizeof(CObject) == 48


class ApiEntry(C.Structure):
    _fields_ = [("name", C.c_char_p), ("function", C.c_void_p)]


class Api(C.Structure):
    _fields_ = [("major", C.c_int), ("minor", C.c_int),
                ("functions", C.POINTER(ApiEntry))]


class SyncResult(C.Structure):
    _fields_ = [("pointer", C.POINTER(C.c_uint8)), ("length", C.c_int32)]


POST = C.CFUNCTYPE(C.c_bool, C.c_int64, C.POINTER(CObject))
TYPED_DATA = 7
UINT8 = 2

# --- the library ------------------------------------------------------------

lib = C.CDLL("libluskoxr_native.so")
lib.native_dispatch_async.argtypes = [C.c_int32, C.c_int64, C.c_void_p, C.c_int32, C.c_int32]
lib.native_dispatch_async.restype = None
lib.native_dispatch_sync.argtypes = [C.c_int32, C.c_void_p, C.c_int32, C.c_int32]
lib.native_dispatch_sync.restype = SyncResult
lib.native_free_sync_result.argtypes = [SyncResult]
lib.native_free_sync_result.restype = None
lib.native_bytes_new.argtypes = [C.c_int32]
lib.native_bytes_new.restype = C.c_void_p
lib.native_init_dart_api.argtypes = [C.c_void_p]
lib.native_init_dart_api.restype = C.c_ssize_t
lib.native_set_post_object_hook.argtypes = [POST]
lib.native_set_post_object_hook.restype = None
lib.native_interface_hash.restype = C.c_int32

HANDLE_TYPES = ("ArBridgeService", "SkyloomDisplaySetupManager", "GlassesService", "Quat",
                "SocketService", "VirtualDisplay")
for _type in HANDLE_TYPES:
    for _verb in ("retain", "release"):
        _entry = getattr(lib, f"native_handle_{_verb}_{_type}")
        _entry.argtypes = [C.c_size_t]
        _entry.restype = None

# --- posting ----------------------------------------------------------------

_inbox = {}
_inbox_lock = threading.Lock()
post_calls = {}


def _queue(port):
    with _inbox_lock:
        return _inbox.setdefault(port, queue.Queue())


def _post(port, message):
    # Called from the library's threads, and inside entries on the caller's
    # thread: it only copies and enqueues, and never calls back.
    obj = message.contents
    data = obj.value.as_typed_data
    if obj.type != TYPED_DATA or data.type != UINT8 or data.length < 0:
        sys.stderr.write(f"unexpected message object on port {port}\n")
        os._exit(3)
    with _inbox_lock:
        post_calls[port] = post_calls.get(port, 0) + 1
    _queue(port).put(C.string_at(data.values, data.length))
    return True


post_function = POST(_post)  # kept alive for the whole process
_api_entries = (ApiEntry * 2)((b"Dart_PostCObject", C.cast(post_function, C.c_void_p)),
                              (None, None))


def install():
    """Gives the library the runtime's table and the post hook."""
    assert lib.native_init_dart_api(C.byref(Api(2, 0, _api_entries))) == 0
    lib.native_set_post_object_hook(post_function)


_ports = itertools.count(9001)


def new_port():
    return next(_ports)


def next_item(port, timeout=5.0):
    """The port's next message; raises queue.Empty after the time-out."""
    return _queue(port).get(timeout=timeout)


def has_item(port):
    return not _queue(port).empty()

# --- calls ------------------------------------------------------------------


def _buffer(arguments):
    if not arguments:
        return None
    pointer = lib.native_bytes_new(len(arguments))
    C.memmove(pointer, arguments, len(arguments))
    return pointer


def dispatch(function_id, port, arguments=b""):
    lib.native_dispatch_async(function_id, port, _buffer(arguments), len(arguments),
                              len(arguments))


def call(function_id, arguments=b"", timeout=5.0):
    port = new_port()
    dispatch(function_id, port, arguments)
    return next_item(port, timeout)


def call_sync(function_id, arguments=b""):
    result = lib.native_dispatch_sync(function_id, _buffer(arguments), len(arguments),
                                      len(arguments))
    reply = C.string_at(result.pointer, result.length)
    lib.native_free_sync_result(result)
    return reply


def retain(type_name, handle):
    getattr(lib, f"native_handle_retain_{type_name}")(handle)


def release(type_name, handle):
    getattr(lib, f"native_handle_release_{type_name}")(handle)

# --- the wire form ----------------------------------------------------------


def u8(value):
    return struct.pack("<B", value)


def i32(value):
    return struct.pack("<i", value)


def u32(value):
    return struct.pack("<I", value)


def u64(value):
    return struct.pack("<Q", value)


def f32(value):
    return struct.pack("<f", value)


def f64(value):
    return struct.pack("<d", value)


def boolean(value):
    return u8(1 if value else 0)


def text(value):
    data = value.encode("utf-8")
    return i32(len(data)) + data


def sink(port):
    return text(str(port))


def rendering_window(w):
    """A record given as a dict with the record's field names."""
    p = w["properties"]
    return (u32(w["id"]) + text(w["name"]) + text(w["friendly_name"]) + i32(w["x"]) +
            i32(w["y"]) + u32(w["width"]) + u32(w["height"]) + f32(w["rotation"]) +
            f64(w["scale_factor"]) + f32(w["frequency"]) + boolean(w["is_primary"]) +
            boolean(p["enabled"]) + i32(p["capture_resolution"]) + i32(p["capture_fps"]))


class Reader:
    """Reads a reply or stream item from its kind byte on."""

    def __init__(self, message):
        self.message = message
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.message, self.at)
        self.at += struct.calcsize(fmt)
        return values[0]

    def kind(self):
        return self.take("<B")

    def text(self):
        length = self.take("<i")
        if length <= 0:
            return ""
        data = self.message[self.at:self.at + length]
        self.at += length
        return data.decode("utf-8")

    def new_handle(self):
        handle = self.take("<Q")
        self.take("<i")
        return handle

    def rendering_window(self):
        w = {"id": self.take("<I"), "name": self.text(), "friendly_name": self.text(),
             "x": self.take("<i"), "y": self.take("<i"), "width": self.take("<I"),
             "height": self.take("<I"), "rotation": self.take("<f"),
             "scale_factor": self.take("<d"), "frequency": self.take("<f"),
             "is_primary": self.take("<B") != 0}
        w["properties"] = {"enabled": self.take("<B") != 0,
                           "capture_resolution": self.take("<i"),
                           "capture_fps": self.take("<i")}
        return w

    def at_end(self):
        return self.at == len(self.message)


def handle_of(reply):
    reader = Reader(reply)
    assert reader.kind() == 0, reply
    handle = reader.new_handle()
    assert reader.at_end(), reply
    return handle


def finish(failures=0):
    """Ends the script without running the interpreter's shutdown."""
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(1 if failures else 0)


def run(checks):
    """Runs each check (a function), reports failures, and ends the process."""
    failures = 0
    for check in checks:
        try:
            check()
            print(f"ok {check.__name__}")
        except Exception as error:  # noqa: BLE001 - every failure is reported
            failures += 1
            print(f"FAILED {check.__name__}: {error!r}")
    finish(failures)
