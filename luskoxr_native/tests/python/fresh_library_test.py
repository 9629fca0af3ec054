"""A fresh library: ids count from 1 per type, and a call made before any
post function is stored completes, its reply lost and its handle given up."""

import time

import luskoxr_ui as ui

GLASSES_SERVICE_GET_CONNECTED_DEVICES = 15
GLASSES_SERVICE_NEW = 16
SOCKET_SERVICE_NEW = 20
VIRTUAL_DISPLAY_NEW = 28

# Before install: nobody can be told, so the new handle is released at once.
early_port = ui.new_port()
ui.dispatch(GLASSES_SERVICE_NEW, early_port)
time.sleep(1.0)  # lets the worker pool run the job; nothing can be awaited
ui.install()


def early_call_completed_and_gave_its_handle_up():
    assert not ui.has_item(early_port)
    assert ui.handle_of(ui.call(GLASSES_SERVICE_NEW)) == 2
    reply = ui.call(GLASSES_SERVICE_GET_CONNECTED_DEVICES, ui.u64(1))
    expected = b"\x03" + ui.text("no GlassesService with handle id 1")
    assert reply == expected, reply


def socket_services_count_from_one():
    assert ui.call(SOCKET_SERVICE_NEW) == bytes.fromhex("00 0100000000000000 58000000")
    assert ui.handle_of(ui.call(SOCKET_SERVICE_NEW)) == 2


def virtual_displays_count_on_their_own():
    assert ui.call(VIRTUAL_DISPLAY_NEW) == bytes.fromhex("00 0100000000000000 40000000")


def interface_hash():
    assert ui.lib.native_interface_hash() == 1428980986


ui.run([early_call_completed_and_gave_its_handle_up, socket_services_count_from_one,
        virtual_displays_count_on_their_own, interface_hash])
