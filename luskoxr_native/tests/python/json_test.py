"""The two synchronous functions turn a record into its JSON text and back."""

import luskoxr_ui as ui

ui.install()

DECODE_FROM_JSON = 49
ENCODE_TO_JSON = 50

WINDOW = {
    "id": 7, "name": "DP-1", "friendly_name": 'say "hi" \\ to\tÉcran 画面', "x": -1920,
    "y": 0, "width": 1920, "height": 1080, "rotation": 90.0, "scale_factor": 1.25,
    "frequency": 60.0, "is_primary": False,
    "properties": {"enabled": True, "capture_resolution": 2, "capture_fps": 1},
}


def a_record_round_trips():
    encoded = ui.call_sync(ENCODE_TO_JSON, ui.rendering_window(WINDOW))
    reader = ui.Reader(encoded)
    assert reader.kind() == 0
    json = reader.text()
    assert reader.at_end()
    assert '"friendly_name":"say \\"hi\\" \\\\ to\\tÉcran 画面"' in json, json
    assert '"scale_factor":1.25' in json and '"frequency":60.0' in json, json

    decoded = ui.call_sync(DECODE_FROM_JSON, ui.text(json))
    reader = ui.Reader(decoded)
    assert reader.kind() == 0
    assert reader.take("<B") == 1  # present
    assert reader.rendering_window() == WINDOW
    assert reader.at_end()


def anything_but_one_record_is_absent():
    for text in ("", "null", "[]", '{"id":1}'):
        assert ui.call_sync(DECODE_FROM_JSON, ui.text(text)) == b"\x00\x00", text


ui.run([a_record_round_trips, anything_but_one_record_is_absent])
