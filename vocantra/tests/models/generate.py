#!/usr/bin/python3
"""Writes tiny transducer models whose output is known from the input audio.

Audio is cut into blocks of HOP samples; frame t carries the last CHANNELS samples of
block t (so even a block that starts inside a lead-in silence can carry a script). Channel 0 is the frame's identity, channels 1.. are a script of codes, read one
per decoder step while the frame is being decoded:
    0      blank
    v >= 1 token v - 1 (a fractional v makes a tie between two neighbours)
    -1     the previous target + 1
    -2     the number of tokens emitted so far (kept in state 2)
The joint's duration scores are always the largest, so reading them shows at once.

Layout written under --out:
    good/      encoder-model.int8.onnx, decoder_joint-model.int8.onnx, nemo128.onnx, vocab.txt
    parts/     single files used to build broken model folders in the tests
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HOP = 1280
CHANNELS = 14  # identity + 13 script codes
VOCAB = [
    "<unk>", "\u2581Hel", "lo", "\u2581world", ".", "\u2581the", "\u2581cat", "\u2581sat",
    "!", "\u2581on", "\u2581mat", "?", "3", ".5", "\u2581", " ", "s",
    "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12",
    "t13", "<blk>",
]
V = len(VOCAB)
BLANK = V - 1
DURATIONS = 5
STATE1 = (2, 1, 3)
STATE2 = (2, 1, 4)
OPSET = 13


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def preprocessor(path):
    nodes = [
        helper.make_node("Shape", ["waveforms"], ["shape"]),
        helper.make_node("Gather", ["shape", "i0"], ["b"], axis=0),
        helper.make_node("Gather", ["shape", "i1"], ["n"], axis=0),
        helper.make_node("Add", ["n", "hop_m1"], ["n_up"]),
        helper.make_node("Div", ["n_up", "hop"], ["t"]),
        helper.make_node("Mul", ["t", "hop"], ["padded_n"]),
        helper.make_node("Sub", ["padded_n", "n"], ["pad_amount"]),
        helper.make_node("Concat", ["zeros3", "pad_amount"], ["pads"], axis=0),
        helper.make_node("Pad", ["waveforms", "pads"], ["padded"]),
        helper.make_node("Concat", ["b", "t", "hop"], ["block_shape"], axis=0),
        helper.make_node("Reshape", ["padded", "block_shape"], ["blocks"]),
        helper.make_node("Slice", ["blocks", "s_start", "s_end", "s_axis"], ["heads"]),
        helper.make_node("Transpose", ["heads"], ["features"], perm=[0, 2, 1]),
        helper.make_node("Add", ["waveforms_lens", "hop_m1"], ["lens_up"]),
        helper.make_node("Div", ["lens_up", "hop"], ["features_lens"]),
    ]
    inits = [
        const("i0", np.array([0], np.int64)), const("i1", np.array([1], np.int64)),
        const("hop", np.array([HOP], np.int64)), const("hop_m1", np.array([HOP - 1], np.int64)),
        const("zeros3", np.zeros(3, np.int64)),
        const("s_start", np.array([HOP - CHANNELS], np.int64)), const("s_end", np.array([HOP], np.int64)),
        const("s_axis", np.array([2], np.int64)),
    ]
    graph = helper.make_graph(
        nodes, "preprocessor",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, ["B", "N"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["B", CHANNELS, "T"]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, ["B"])],
        inits)
    save(graph, path)


def encoder(path, lengths="same", lengths_type=TensorProto.INT64, drop_outputs=False, flat=False):
    nodes = [helper.make_node("Identity", ["audio_signal"], ["outputs_full"])]
    inits = []
    if flat:
        nodes.append(helper.make_node("Reshape", ["outputs_full", "flat_shape"], ["outputs"]))
        inits.append(const("flat_shape", np.array([-1], np.int64)))
    else:
        nodes.append(helper.make_node("Identity", ["outputs_full"], ["outputs"]))
    if lengths == "same":
        nodes.append(helper.make_node("Identity", ["length"], ["len64"]))
    else:
        nodes.append(helper.make_node("Add", ["length", "len_delta"], ["len64"]))
        inits.append(const("len_delta", np.array([lengths], np.int64)))
    if lengths_type == TensorProto.INT64:
        nodes.append(helper.make_node("Identity", ["len64"], ["encoded_lengths"]))
    else:
        nodes.append(helper.make_node("Cast", ["len64"], ["encoded_lengths"], to=lengths_type))
    out_name = "renamed_outputs" if drop_outputs else "outputs"
    if drop_outputs:
        nodes.append(helper.make_node("Identity", ["outputs"], [out_name]))
    out_shape = ["X"] if flat else ["B", CHANNELS, "T"]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["B", CHANNELS, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info(out_name, TensorProto.FLOAT, out_shape),
         helper.make_tensor_value_info("encoded_lengths", lengths_type, ["B"])],
        inits)
    save(graph, path)


def decoder_joint(path, state1_shape=STATE1, omit_state2_input=False, omit_state2_output=False,
                  outputs_type=TensorProto.FLOAT, state_rank2_output=False):
    s1_size = int(np.prod(STATE1))
    s2_size = int(np.prod(STATE2))
    nodes = [
        helper.make_node("Reshape", ["encoder_outputs", "flat"], ["x"]),
        helper.make_node("Gather", ["x", "i0"], ["frame_id"], axis=0),
        helper.make_node("Reshape", ["input_states_1", "flat"], ["s1"]),
        helper.make_node("Gather", ["s1", "i0"], ["s1_id"], axis=0),
        helper.make_node("Gather", ["s1", "i1"], ["s1_count"], axis=0),
        helper.make_node("Equal", ["frame_id", "s1_id"], ["same_frame"]),
        helper.make_node("Where", ["same_frame", "s1_count", "f0"], ["count"]),
        helper.make_node("Add", ["count", "f1"], ["pos_f"]),
        helper.make_node("Min", ["pos_f", "last_channel"], ["pos_c"]),
        helper.make_node("Cast", ["pos_c"], ["pos"], to=TensorProto.INT64),
        helper.make_node("Gather", ["x", "pos"], ["code"], axis=0),
        helper.make_node("Reshape", ["targets", "flat"], ["target_i"]),
        helper.make_node("Cast", ["target_i"], ["target_f"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["target_f", "f1"], ["target_next"]),
        helper.make_node("Gather", ["s2_in_flat", "i0"], ["emitted_total"], axis=0),
        helper.make_node("Sub", ["code", "f1"], ["token_of_code"]),
        helper.make_node("Equal", ["code", "f0"], ["is_blank"]),
        helper.make_node("Equal", ["code", "fm1"], ["is_echo"]),
        helper.make_node("Equal", ["code", "fm2"], ["is_count"]),
        helper.make_node("Where", ["is_count", "emitted_total", "token_of_code"], ["tok_a"]),
        helper.make_node("Where", ["is_echo", "target_next", "tok_a"], ["tok_b"]),
        helper.make_node("Where", ["is_blank", "blank_f", "tok_b"], ["tok"]),
        helper.make_node("Sub", ["ids", "tok"], ["diff"]),
        helper.make_node("Abs", ["diff"], ["dist"]),
        helper.make_node("Neg", ["dist"], ["token_scores"]),
        helper.make_node("Concat", ["token_scores", "duration_scores"], ["scores"], axis=0),
        helper.make_node("Reshape", ["scores", "out_shape"], ["outputs_f"]),
        helper.make_node("Concat", ["frame_id", "pos_f", "s1_rest"], ["s1_new"], axis=0),
        helper.make_node("Add", ["s2_in_flat", "onehot0"], ["s2_new"]),
    ]
    if state_rank2_output:
        nodes.append(helper.make_node("Reshape", ["s1_new", "s1_rank2"], ["output_states_1"]))
    else:
        nodes.append(helper.make_node("Reshape", ["s1_new", "s1_shape"], ["output_states_1"]))
    nodes.append(helper.make_node("Reshape", ["s2_new", "s2_shape"], ["output_states_2"]))
    if outputs_type == TensorProto.FLOAT:
        nodes.append(helper.make_node("Identity", ["outputs_f"], ["outputs"]))
    else:
        nodes.append(helper.make_node("Cast", ["outputs_f"], ["outputs"], to=outputs_type))
    inits = [
        const("flat", np.array([-1], np.int64)),
        const("i0", np.array([0], np.int64)), const("i1", np.array([1], np.int64)),
        const("f0", np.array([0.0], np.float32)), const("f1", np.array([1.0], np.float32)),
        const("fm1", np.array([-1.0], np.float32)), const("fm2", np.array([-2.0], np.float32)),
        const("last_channel", np.array([CHANNELS - 1], np.float32)),
        const("blank_f", np.array([float(BLANK)], np.float32)),
        const("ids", np.arange(V, dtype=np.float32)),
        const("duration_scores", np.full(DURATIONS, 100.0, np.float32)),
        const("out_shape", np.array([1, 1, 1, V + DURATIONS], np.int64)),
        const("s1_rest", np.zeros(s1_size - 2, np.float32)),
        const("s1_shape", np.array(STATE1, np.int64)),
        const("s2_shape", np.array(STATE2, np.int64)),
        const("onehot0", np.eye(1, s2_size, dtype=np.float32)[0]),
    ]
    if state_rank2_output:
        inits.append(const("s1_rank2", np.array([STATE1[0], STATE1[2]], np.int64)))
    inputs = [
        helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, CHANNELS, 1]),
        helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
        helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
        helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, list(state1_shape)),
    ]
    if omit_state2_input:
        # Without the input the graph still needs a state 2 to count with.
        inits.append(const("s2_in_flat", np.zeros(s2_size, np.float32)))
    else:
        inputs.append(helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, list(STATE2)))
        nodes.insert(0, helper.make_node("Reshape", ["input_states_2", "flat"], ["s2_in_flat"]))
    s1_out_shape = [STATE1[0], STATE1[2]] if state_rank2_output else list(STATE1)
    outputs = [
        helper.make_tensor_value_info("outputs", outputs_type, [1, 1, 1, V + DURATIONS]),
        helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, s1_out_shape),
    ]
    if omit_state2_output:
        nodes.append(helper.make_node("Identity", ["output_states_2"], ["renamed_states_2"]))
        outputs.append(helper.make_tensor_value_info("renamed_states_2", TensorProto.FLOAT, list(STATE2)))
    else:
        outputs.append(helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, list(STATE2)))
    graph = helper.make_graph(nodes, "decoder_joint", inputs, outputs, inits)
    save(graph, path)


def write_vocab(path, lines):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    good = os.path.join(args.out, "good")
    parts = os.path.join(args.out, "parts")
    os.makedirs(good, exist_ok=True)
    os.makedirs(parts, exist_ok=True)

    preprocessor(os.path.join(good, "nemo128.onnx"))
    encoder(os.path.join(good, "encoder-model.int8.onnx"))
    decoder_joint(os.path.join(good, "decoder_joint-model.int8.onnx"))
    write_vocab(os.path.join(good, "vocab.txt"), [f"{tok} {i}" for i, tok in enumerate(VOCAB)])

    encoder(os.path.join(parts, "encoder-long-lengths.onnx"), lengths=5)
    encoder(os.path.join(parts, "encoder-negative-lengths.onnx"), lengths=-1000)
    encoder(os.path.join(parts, "encoder-int32-lengths.onnx"), lengths_type=TensorProto.INT32)
    encoder(os.path.join(parts, "encoder-no-outputs.onnx"), drop_outputs=True)
    encoder(os.path.join(parts, "encoder-flat-outputs.onnx"), flat=True)
    decoder_joint(os.path.join(parts, "decoder-no-state2-input.onnx"), omit_state2_input=True)
    decoder_joint(os.path.join(parts, "decoder-no-state2-output.onnx"), omit_state2_output=True)
    decoder_joint(os.path.join(parts, "decoder-rank2-state1-input.onnx"), state1_shape=(2, 3))
    decoder_joint(os.path.join(parts, "decoder-symbolic-state1-input.onnx"), state1_shape=("S", 1, 3))
    decoder_joint(os.path.join(parts, "decoder-double-outputs.onnx"), outputs_type=TensorProto.DOUBLE)
    decoder_joint(os.path.join(parts, "decoder-rank2-state1-output.onnx"), state_rank2_output=True)
    with open(os.path.join(parts, "not-a-model.onnx"), "wb") as f:
        f.write(b"this is not an onnx model\n")
    write_vocab(os.path.join(parts, "vocab-no-blank.txt"), [f"{tok} {i}" for i, tok in enumerate(VOCAB[:-1])])


if __name__ == "__main__":
    main()
