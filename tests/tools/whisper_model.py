"""Writes weightless speech models in whisper.cpp's ggml model format.

The file has the layout whisper.cpp's loader reads: the magic, eleven int32
hyper-parameters, the mel filter bank, the vocabulary and then every tensor
the model's shape calls for, each with its name, dimensions and type.
whisper-cli loads such a model like a real one and spends the same work per
second of audio in its encoder, but recognises nothing, which is what the
contract tests and the benchmark need: the real tool without a download of
hundreds of megabytes.

All data is zero except three small pieces: the decoder's final layer-norm
bias is one, and the token embedding rows of end-of-text and no-speech point
the same way. Every logit is then the same for all positions: high for
no-speech, a little lower for end-of-text, zero for the rest. whisper.cpp
therefore judges each 30-second window silent and ends its decoding after
one token, as it does with a real model on silence; with all data zero it
would instead sample random tokens for minutes and write them out.

The zero data is left as holes in a sparse file, so even a model of
large-v3-turbo's shape is written in a moment and takes no disk space.
"""

import struct
from dataclasses import dataclass

GGML_FILE_MAGIC = 0x67676D6C  # "ggml"
GGML_QNT_VERSION = 2
GGML_QNT_VERSION_FACTOR = 1000

# ggml tensor types: (id, bytes per block, values per block).
F32 = (0, 4, 1)
F16 = (1, 2, 1)
Q5_0 = (6, 22, 32)

# The model file's ftype and the tensor type of its large matrices.
FTYPES = {"f32": (0, F32), "f16": (1, F16), "q5_0": (8, Q5_0)}

# The length of the vocabulary stored in the file; whisper.cpp adds the
# special, language and timestamp tokens up to n_vocab itself.
BASE_VOCABULARY = 50257
N_FFT = 201


@dataclass(frozen=True)
class Shape:
    n_vocab: int
    n_audio_ctx: int
    n_audio_state: int
    n_audio_head: int
    n_audio_layer: int
    n_text_ctx: int
    n_text_state: int
    n_text_head: int
    n_text_layer: int
    n_mels: int
    ftype: str


# The multilingual tiny model (ggml-tiny.bin).
TINY = Shape(n_vocab=51865, n_audio_ctx=1500, n_audio_state=384, n_audio_head=6, n_audio_layer=4,
             n_text_ctx=448, n_text_state=384, n_text_head=6, n_text_layer=4, n_mels=80, ftype="f16")

# The app's model, ggml-large-v3-turbo-q5_0.bin: the encoder of large-v3 with
# four decoder layers, quantised to q5_0.
LARGE_V3_TURBO_Q5_0 = Shape(n_vocab=51866, n_audio_ctx=1500, n_audio_state=1280, n_audio_head=20,
                            n_audio_layer=32, n_text_ctx=448, n_text_state=1280, n_text_head=20,
                            n_text_layer=4, n_mels=128, ftype="q5_0")


def tensors(shape):
    """Every tensor whisper.cpp expects for `shape`: (name, ne, type)."""
    _, wtype = FTYPES[shape.ftype]
    # The convolutions stay in 16-bit floats unless the whole model is f32.
    vtype = F32 if wtype is F32 else F16
    a, t = shape.n_audio_state, shape.n_text_state
    out = [
        ("encoder.positional_embedding", (a, shape.n_audio_ctx), F32),
        ("encoder.conv1.weight", (3, shape.n_mels, a), vtype),
        ("encoder.conv1.bias", (1, a), F32),
        ("encoder.conv2.weight", (3, a, a), vtype),
        ("encoder.conv2.bias", (1, a), F32),
        ("encoder.ln_post.weight", (a,), F32),
        ("encoder.ln_post.bias", (a,), F32),
    ]

    def block(prefix, n):
        return [
            (prefix + "mlp_ln.weight", (n,), F32),
            (prefix + "mlp_ln.bias", (n,), F32),
            (prefix + "mlp.0.weight", (n, 4 * n), wtype),
            (prefix + "mlp.0.bias", (4 * n,), F32),
            (prefix + "mlp.2.weight", (4 * n, n), wtype),
            (prefix + "mlp.2.bias", (n,), F32),
        ]

    def attention(prefix, n):
        return [
            (prefix + "_ln.weight", (n,), F32),
            (prefix + "_ln.bias", (n,), F32),
            (prefix + ".query.weight", (n, n), wtype),
            (prefix + ".query.bias", (n,), F32),
            (prefix + ".key.weight", (n, n), wtype),
            (prefix + ".value.weight", (n, n), wtype),
            (prefix + ".value.bias", (n,), F32),
            (prefix + ".out.weight", (n, n), wtype),
            (prefix + ".out.bias", (n,), F32),
        ]

    for i in range(shape.n_audio_layer):
        prefix = "encoder.blocks.%d." % i
        out += block(prefix, a) + attention(prefix + "attn", a)
    out += [
        ("decoder.positional_embedding", (t, shape.n_text_ctx), F32),
        ("decoder.token_embedding.weight", (t, shape.n_vocab), wtype),
        ("decoder.ln.weight", (t,), F32),
        ("decoder.ln.bias", (t,), F32),
    ]
    for i in range(shape.n_text_layer):
        prefix = "decoder.blocks.%d." % i
        out += block(prefix, t) + attention(prefix + "attn", t) + attention(prefix + "cross_attn", t)
    return out


def vocabulary():
    """BASE_VOCABULARY tokens. The first 256 are the single bytes in the
    order of the byte-level tokenizer whisper uses (printable ones first;
    whisper.cpp looks up the space, token 220, by its text); the rest are
    placeholders that no model output will ever need."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    order = printable + [b for b in range(256) if b not in printable]
    words = [bytes([b]) for b in order]
    words += [b"<%d>" % i for i in range(256, BASE_VOCABULARY)]
    assert words[220] == b" "
    return words


# The logits that decide every decoding step (see above).
NO_SPEECH_LOGIT = 60.0
END_OF_TEXT_LOGIT = 30.0


def special_tokens(shape):
    """The ids whisper.cpp gives end-of-text and no-speech for `shape`."""
    multilingual = 1 if shape.n_vocab >= 51865 else 0
    languages = shape.n_vocab - 51765 - multilingual
    shift = languages - 98 if multilingual else 0
    return 50256 + multilingual, 50361 + shift


def row_bytes(ttype, width, value):
    """One tensor row of `width` values, all equal to `value`."""
    if ttype is F32:
        return struct.pack("<%df" % width, *[value] * width)
    if ttype is F16:
        return struct.pack("<%de" % width, *[value] * width)
    # q5_0 blocks of 32: a 16-bit scale d, then five bits per value q, the
    # value being d * (q - 16). q = 17 everywhere gives d.
    assert ttype is Q5_0 and width % 32 == 0
    return (struct.pack("<e", value) + b"\xff" * 4 + b"\x11" * 16) * (width // 32)


def contents(shape, name, ttype):
    """The non-zero parts of tensor `name`: (byte offset, bytes) pairs."""
    width = shape.n_text_state
    if name == "decoder.ln.bias":
        return [(0, row_bytes(F32, width, 1.0))]
    if name == "decoder.token_embedding.weight":
        end_of_text, no_speech = special_tokens(shape)
        row = tensor_bytes((width,), ttype)
        return [(end_of_text * row, row_bytes(ttype, width, END_OF_TEXT_LOGIT / width)),
                (no_speech * row, row_bytes(ttype, width, NO_SPEECH_LOGIT / width))]
    return []


def tensor_bytes(ne, ttype):
    _, block_bytes, block_values = ttype
    count = 1
    for n in ne:
        count *= n
    assert count % block_values == 0
    return count // block_values * block_bytes


def write_model(path, shape=TINY):
    """Writes a weightless model of `shape` to `path`; returns its size."""
    ftype_id, wtype = FTYPES[shape.ftype]
    if wtype not in (F32, F16):
        ftype_id += GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR
    with open(path, "wb") as f:
        f.write(struct.pack("<I", GGML_FILE_MAGIC))
        f.write(struct.pack("<11i", shape.n_vocab, shape.n_audio_ctx, shape.n_audio_state, shape.n_audio_head,
                            shape.n_audio_layer, shape.n_text_ctx, shape.n_text_state, shape.n_text_head,
                            shape.n_text_layer, shape.n_mels, ftype_id))
        f.write(struct.pack("<ii", shape.n_mels, N_FFT))
        f.write(bytes(4 * shape.n_mels * N_FFT))
        f.write(struct.pack("<i", BASE_VOCABULARY))
        for word in vocabulary():
            f.write(struct.pack("<I", len(word)) + word)
        for name, ne, ttype in tensors(shape):
            encoded = name.encode()
            f.write(struct.pack("<iii", len(ne), len(encoded), ttype[0]))
            f.write(struct.pack("<%di" % len(ne), *ne))
            f.write(encoded)
            start = f.tell()
            for offset, data in contents(shape, name, ttype):
                f.seek(start + offset)
                f.write(data)
            f.seek(start + tensor_bytes(ne, ttype))
        f.truncate()
        return f.tell()


if __name__ == "__main__":
    import sys

    shapes = {"tiny": TINY, "large-v3-turbo-q5_0": LARGE_V3_TURBO_Q5_0}
    if len(sys.argv) != 3 or sys.argv[1] not in shapes:
        sys.exit("usage: whisper_model.py tiny|large-v3-turbo-q5_0 PATH")
    print(write_model(sys.argv[2], shapes[sys.argv[1]]))
