"""A stream ends when the last holder of its sink goes: here the service,
when the user interface releases its handle."""

import luskoxr_ui as ui

ui.install()

CASES = [
    # constructor, sink function, handle type
    (20, 18, "SocketService"),
    (2, 1, "ArBridgeService"),
]


def releasing_the_handle_ends_its_stream():
    for constructor, listen, type_name in CASES:
        service = ui.handle_of(ui.call(constructor))
        stream = ui.new_port()
        ui.retain(type_name, service)
        assert ui.call(listen, ui.u64(service) + ui.sink(stream)) == b"\x00", type_name
        assert not ui.has_item(stream), type_name
        ui.release(type_name, service)
        assert ui.next_item(stream) == b"\x02", type_name


def a_second_sink_ends_the_first():
    service = ui.handle_of(ui.call(20))
    first, second = ui.new_port(), ui.new_port()
    for port in (first, second):
        ui.retain("SocketService", service)
        assert ui.call(18, ui.u64(service) + ui.sink(port)) == b"\x00"
    assert ui.next_item(first) == b"\x02"
    assert not ui.has_item(second)
    ui.release("SocketService", service)
    assert ui.next_item(second) == b"\x02"


ui.run([releasing_the_handle_ends_its_stream, a_second_sink_ends_the_first])
