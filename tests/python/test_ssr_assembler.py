"""SsrStreamAssembler: RTCM 3 frames assembled across chunks of any size,
noise and damaged frames dropped, and a frame that fails to decode raised
without losing the chunk's other messages."""

import pytest

from test_rtcm_stream import with_reserved

FRAME_1005 = bytes.fromhex("D300133ED7D30202980EDEEF34B4BD62AC0941986F33360B98")
CAPTURE = "pygpsdata-NTRIP-4076.log"
FRAME_ENDS = [734, 1135, 1715, 2449, 2806, 3072, 3563, 3808, 4074, 4565, 4810]


@pytest.fixture(scope="module")
def capture(fixtures_dir):
    return (fixtures_dir / "rtcm3" / CAPTURE).read_bytes()


def undecodable(vd):
    """A CRC-valid frame whose 1005 body ends inside a field."""
    return vd.encode_rtcm_frame(FRAME_1005[3:10])


def test_a_new_assembler_holds_nothing(vd):
    assembler = vd.SsrStreamAssembler()
    assert assembler.retained_len() == 0
    assert repr(assembler) == "SsrStreamAssembler(retained_len=0)"
    assert assembler.push(b"") == []
    assert vd.SsrStreamAssembler.__text_signature__ == "()"


def test_thousand_byte_chunks_of_the_capture(vd, capture):
    assembler = vd.SsrStreamAssembler()
    counts, numbers = [], []
    for at in range(0, len(capture), 1000):
        messages = assembler.push(capture[at:at + 1000])
        counts.append(len(messages))
        numbers += [m.message_number for m in messages]
        assert assembler.retained_len() == min(at + 1000, len(capture)) - max(
            [0] + [end for end in FRAME_ENDS if end <= at + 1000])
    assert counts == [1, 2, 2, 3, 3]
    assert numbers == [4076] * 11
    whole = vd.decode_rtcm(capture)
    assert [m.encode() for m in whole] == [m.encode() for m in vd.SsrStreamAssembler().push(capture)]


def test_a_frame_pushed_one_byte_at_a_time(vd):
    assembler = vd.SsrStreamAssembler()
    for k, byte in enumerate(FRAME_1005[:-1]):
        assert assembler.push(bytes([byte])) == []
        assert assembler.retained_len() == k + 1
    [message] = assembler.push(FRAME_1005[-1:])
    assert message.kind == "station_coordinates"
    assert assembler.retained_len() == 0


def test_two_frames_and_the_start_of_a_third(vd):
    assembler = vd.SsrStreamAssembler()
    messages = assembler.push(b"\x00\x55" + FRAME_1005 * 2 + FRAME_1005[:4])
    assert [m.message_number for m in messages] == [1005, 1005]
    assert assembler.retained_len() == 4
    assert repr(assembler) == "SsrStreamAssembler(retained_len=4)"


def test_noise_and_a_bad_crc_give_nothing_and_raise_nothing(vd):
    damaged = bytearray(FRAME_1005)
    damaged[-1] ^= 1
    for method in ("push", "push_lossy"):
        assembler = vd.SsrStreamAssembler()
        assert getattr(assembler, method)(b"no preamble here" + bytes(damaged)) == []
        # The scan resumes after the failed preamble; the body's own 0xD3
        # (its sixth byte) starts a frame that waits for more bytes.
        assert assembler.retained_len() == len(FRAME_1005) - 5


def test_an_undecodable_frame_raises_with_the_chunk_s_other_messages(vd):
    chunk = FRAME_1005 + undecodable(vd) + FRAME_1005
    assembler = vd.SsrStreamAssembler()
    with pytest.raises(vd.RtcmParseError) as caught:
        assembler.push(chunk)
    assert str(caught.value) == ("parse error: RTCM frame at byte 25 (message 1005) was not decoded: "
                                 "body truncated")
    assert [m.message_number for m in caught.value.messages] == [1005, 1005]
    # The chunk stays consumed; the assembler carries on after it.
    assert assembler.retained_len() == 0
    assert len(assembler.push(FRAME_1005)) == 1
    lossy = vd.SsrStreamAssembler().push_lossy(chunk)
    assert [m.encode() for m in lossy] == [FRAME_1005[3:-3]] * 2


def test_reserved_bits_fail_the_frame_under_the_strict_policy(vd):
    frame = with_reserved(vd, FRAME_1005[3:-3], 1)
    with pytest.raises(vd.RtcmParseError, match=r"reserved bits are 0x01, not zero \(refused under the strict "
                                                r"policy\)$"):
        vd.SsrStreamAssembler().push(frame)
    assert vd.SsrStreamAssembler().push_lossy(frame) == []


@pytest.mark.parametrize("chunk", [bytearray(FRAME_1005), FRAME_1005.hex(), None, memoryview(FRAME_1005)])
def test_a_chunk_must_be_bytes(vd, chunk):
    assembler = vd.SsrStreamAssembler()
    for method in (assembler.push, assembler.push_lossy):
        with pytest.raises(TypeError, match="chunk"):
            method(chunk)
    assert assembler.retained_len() == 0
    assert assembler.push(chunk=FRAME_1005[:3]) == []


def test_ssr_messages_arrive_as_rtcm_messages(vd, capture):
    messages = vd.SsrStreamAssembler().push(capture)
    assert [m.kind for m in messages] == ["ssr"] * 4 + ["ssr_vtec"] + ["ssr"] * 6
    assert messages[4].ssr_vtec.layers[0].degree == 12
