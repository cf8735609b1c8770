#!/usr/bin/python3
"""Writes a speech model folder with the real models' input and output names and shapes and
weights of a realistic size, for the pipeline benchmark. Written where the benchmark asks, at the
time it runs; never kept in the repository.

    nemo128.onnx                    waveforms [B, N] -> features [B, 128, T], T = ceil(N / 160)
    encoder-model.int8.onnx         features -> outputs [B, 1024, T'], T' = ceil(T / 8); a stack of
                                    dense layers sized so that ten seconds take tens of milliseconds
    decoder_joint-model.int8.onnx   a two-layer LSTM prediction network (640 wide) and a joint over
                                    8,192 tokens, the blank and 5 durations
    vocab.txt                       8,192 word pieces and "<blk>"

The blank's bias is set from a sample of the joint's scores, aiming at one frame in four emitting a
token (on the benchmark's noise fewer do: the benchmark prints the decoder steps), and the blank
always follows a token, as in steady speech. --small keeps the shapes' ranks and names with narrow layers, for
the quick run in CI.
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 14
HOP = 160
FEATURES = 128
SUBSAMPLE = 8
DURATIONS = 5


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def dense(rng, fan_in, fan_out):
    return (rng.standard_normal((fan_in, fan_out)) / np.sqrt(fan_in)).astype(np.float32)


def preprocessor(path, rng):
    filters = dense(rng, HOP, FEATURES)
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
        helper.make_node("Concat", ["b", "t", "hop"], ["frame_shape"], axis=0),
        helper.make_node("Reshape", ["padded", "frame_shape"], ["frames"]),
        helper.make_node("MatMul", ["frames", "filters"], ["bands"]),
        helper.make_node("Mul", ["bands", "bands"], ["power"]),
        helper.make_node("Add", ["power", "floor"], ["power_floored"]),
        helper.make_node("Log", ["power_floored"], ["log_power"]),
        helper.make_node("Transpose", ["log_power"], ["features"], perm=[0, 2, 1]),
        helper.make_node("Add", ["waveforms_lens", "hop_m1"], ["lens_up"]),
        helper.make_node("Div", ["lens_up", "hop"], ["features_lens"]),
    ]
    inits = [
        const("i0", np.array([0], np.int64)), const("i1", np.array([1], np.int64)),
        const("hop", np.array([HOP], np.int64)), const("hop_m1", np.array([HOP - 1], np.int64)),
        const("zeros3", np.zeros(3, np.int64)),
        const("filters", filters),
        const("floor", np.array([1e-5], np.float32)),
    ]
    graph = helper.make_graph(
        nodes, "preprocessor",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, ["B", "N"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["B", FEATURES, "T"]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, ["B"])],
        inits)
    save(graph, path)
    return filters


def encoder(path, rng, width, layers):
    stacked = FEATURES * SUBSAMPLE
    nodes = [
        helper.make_node("Shape", ["audio_signal"], ["shape"]),
        helper.make_node("Gather", ["shape", "i0"], ["b"], axis=0),
        helper.make_node("Gather", ["shape", "i2"], ["t"], axis=0),
        helper.make_node("Add", ["t", "sub_m1"], ["t_up"]),
        helper.make_node("Div", ["t_up", "sub"], ["t_out"]),
        helper.make_node("Mul", ["t_out", "sub"], ["padded_t"]),
        helper.make_node("Sub", ["padded_t", "t"], ["pad_amount"]),
        helper.make_node("Concat", ["zeros5", "pad_amount"], ["pads"], axis=0),
        helper.make_node("Pad", ["audio_signal", "pads"], ["padded"]),
        helper.make_node("Transpose", ["padded"], ["time_major"], perm=[0, 2, 1]),
        helper.make_node("Concat", ["b", "t_out", "stacked"], ["stack_shape"], axis=0),
        helper.make_node("Reshape", ["time_major", "stack_shape"], ["x0"]),
        helper.make_node("MatMul", ["x0", "w_in"], ["h0_pre"]),
        helper.make_node("Relu", ["h0_pre"], ["h0"]),
    ]
    inits = [
        const("i0", np.array([0], np.int64)), const("i2", np.array([2], np.int64)),
        const("sub", np.array([SUBSAMPLE], np.int64)), const("sub_m1", np.array([SUBSAMPLE - 1], np.int64)),
        const("zeros5", np.zeros(5, np.int64)), const("stacked", np.array([stacked], np.int64)),
    ]
    weights = [dense(rng, stacked, width)] + [dense(rng, width, width) * np.float32(0.5) for _ in range(layers)]
    inits.append(const("w_in", weights[0]))
    last = "h0"
    for layer in range(1, layers + 1):
        nodes.append(helper.make_node("MatMul", [last, f"w{layer}"], [f"h{layer}_pre"]))
        nodes.append(helper.make_node("Relu", [f"h{layer}_pre"], [f"h{layer}_act"]))
        nodes.append(helper.make_node("Add", [last, f"h{layer}_act"], [f"h{layer}"]))  # residual
        inits.append(const(f"w{layer}", weights[layer]))
        last = f"h{layer}"
    nodes += [
        helper.make_node("Transpose", [last], ["outputs"], perm=[0, 2, 1]),
        helper.make_node("Add", ["length", "sub_m1"], ["len_up"]),
        helper.make_node("Div", ["len_up", "sub"], ["encoded_lengths"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["B", FEATURES, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", width, "T_out"]),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, ["B"])],
        inits)
    save(graph, path)
    return weights


def encoder_frames(rng, filters, weights, seconds=10):
    """The encoder's output frames [T', width] for the benchmark's kind of audio (noise with a slowly
    changing loudness), as the two models compute them."""
    envelope = 0.5 + 0.5 * np.sin(np.arange(seconds * 16000) * 2e-4)
    audio = (rng.standard_normal(seconds * 16000) * 0.1 * envelope).astype(np.float32)
    features = np.log((audio.reshape(-1, HOP) @ filters) ** 2 + 1e-5)   # [T, 128]
    x = np.maximum(features.reshape(-1, FEATURES * SUBSAMPLE) @ weights[0], 0)
    for w in weights[1:]:
        x = x + np.maximum(x @ w, 0)
    return x


def lstm_weights(rng, inputs, hidden):
    w = (rng.standard_normal((1, 4 * hidden, inputs)) / np.sqrt(inputs)).astype(np.float32)
    r = (rng.standard_normal((1, 4 * hidden, hidden)) / np.sqrt(hidden)).astype(np.float32)
    b = np.zeros((1, 8 * hidden), np.float32)
    return w, r, b


def lstm_step(w, x, hidden):
    """One ONNX LSTM step from zero states (gates i, o, f, c; zero biases): the output h."""
    gates = w[0] @ x
    i, o, c = gates[:hidden], gates[hidden:2 * hidden], gates[3 * hidden:]
    sigmoid = lambda v: 1 / (1 + np.exp(-v))
    return sigmoid(o) * np.tanh(sigmoid(i) * np.tanh(c))


def decoder_joint(path, rng, enc_width, hidden, vocab, preprocessor_weights, encoder_weights):
    classes = vocab + 1 + DURATIONS
    embedding = (rng.standard_normal((vocab + 1, hidden)) * 0.5).astype(np.float32)
    w_enc = dense(rng, enc_width, hidden)
    w_pred = dense(rng, hidden, hidden)
    w_out = dense(rng, hidden, classes)
    bias = np.zeros(classes, np.float32)

    w1, r1, b1 = lstm_weights(rng, hidden, hidden)
    w2, r2, b2 = lstm_weights(rng, hidden, hidden)

    # The blank's bias: the 75th percentile of the best token's lead over the blank at the first
    # step of a frame (the prediction network fed the blank from zero states), over encoder frames
    # of the benchmark's kind of audio, computed as the models compute them.
    enc = encoder_frames(rng, preprocessor_weights, encoder_weights)
    pred = lstm_step(w2, lstm_step(w1, embedding[vocab], hidden), hidden)
    joint = np.maximum(enc @ w_enc + pred @ w_pred, 0) @ w_out
    bias[vocab] = np.percentile(joint[:, :vocab].max(axis=1) - joint[:, vocab], 75)

    nodes = [
        helper.make_node("Cast", ["targets"], ["targets64"], to=TensorProto.INT64),
        helper.make_node("Gather", ["embedding", "targets64"], ["embedded"], axis=0),  # [1, 1, H]
        helper.make_node("Transpose", ["embedded"], ["x"], perm=[1, 0, 2]),            # [seq, batch, H]
        helper.make_node("Split", ["input_states_1", "split2"], ["h1_in", "h2_in"], axis=0),
        helper.make_node("Split", ["input_states_2", "split2"], ["c1_in", "c2_in"], axis=0),
        helper.make_node("LSTM", ["x", "lstm1_w", "lstm1_r", "lstm1_b", "", "h1_in", "c1_in"],
                         ["y1", "h1_out", "c1_out"], hidden_size=hidden),
        helper.make_node("Squeeze", ["y1", "axis1"], ["x2"]),
        helper.make_node("LSTM", ["x2", "lstm2_w", "lstm2_r", "lstm2_b", "", "h2_in", "c2_in"],
                         ["y2", "h2_out", "c2_out"], hidden_size=hidden),
        helper.make_node("Concat", ["h1_out", "h2_out"], ["output_states_1"], axis=0),
        helper.make_node("Concat", ["c1_out", "c2_out"], ["output_states_2"], axis=0),
        helper.make_node("Reshape", ["h2_out", "row"], ["pred"]),
        helper.make_node("Reshape", ["encoder_outputs", "row"], ["enc"]),
        helper.make_node("MatMul", ["enc", "w_enc"], ["enc_proj"]),
        helper.make_node("MatMul", ["pred", "w_pred"], ["pred_proj"]),
        helper.make_node("Add", ["enc_proj", "pred_proj"], ["joint_in"]),
        helper.make_node("Relu", ["joint_in"], ["joint_act"]),
        helper.make_node("MatMul", ["joint_act", "w_out"], ["logits"]),
        helper.make_node("Add", ["logits", "bias"], ["scores_plain"]),
        # Right after a token the blank wins, as a trained prediction network makes it do: at most
        # one token per frame, instead of a frame repeating its token up to the decoder's limit.
        helper.make_node("Equal", ["targets64", "blank_id"], ["at_start"]),
        helper.make_node("Where", ["at_start", "no_boost", "boost"], ["blank_boost"]),
        helper.make_node("Reshape", ["blank_boost", "scalar"], ["blank_boost_scalar"]),
        helper.make_node("Mul", ["blank_onehot", "blank_boost_scalar"], ["boost_row"]),
        helper.make_node("Add", ["scores_plain", "boost_row"], ["scores"]),
        helper.make_node("Reshape", ["scores", "out_shape"], ["outputs"]),
    ]
    inits = [
        const("embedding", embedding), const("split2", np.array([1, 1], np.int64)),
        const("axis1", np.array([1], np.int64)), const("row", np.array([1, -1], np.int64)),
        const("lstm1_w", w1), const("lstm1_r", r1), const("lstm1_b", b1),
        const("lstm2_w", w2), const("lstm2_r", r2), const("lstm2_b", b2),
        const("w_enc", w_enc), const("w_pred", w_pred), const("w_out", w_out), const("bias", bias),
        const("blank_id", np.array([[vocab]], np.int64)), const("no_boost", np.array([[0.0]], np.float32)),
        const("boost", np.array([[1e4]], np.float32)), const("scalar", np.array([], np.int64)),
        const("blank_onehot", np.eye(1, classes, vocab, dtype=np.float32)[0]),
        const("out_shape", np.array([1, 1, 1, classes], np.int64)),
    ]
    graph = helper.make_graph(
        nodes, "decoder_joint",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, enc_width, 1]),
         helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, [2, 1, hidden]),
         helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, [2, 1, hidden])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, 1, classes]),
         helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, [2, 1, hidden]),
         helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, [2, 1, hidden])],
        inits)
    save(graph, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--small", action="store_true")
    args = parser.parse_args()
    width, layers, hidden, vocab = (64, 1, 32, 128) if args.small else (1024, 4, 640, 8192)
    rng = np.random.default_rng(20240611)
    os.makedirs(args.out, exist_ok=True)
    filters = preprocessor(os.path.join(args.out, "nemo128.onnx"), rng)
    weights = encoder(os.path.join(args.out, "encoder-model.int8.onnx"), rng, width, layers)
    decoder_joint(os.path.join(args.out, "decoder_joint-model.int8.onnx"), rng, width, hidden, vocab, filters, weights)
    with open(os.path.join(args.out, "vocab.txt"), "w", encoding="utf-8", newline="") as f:
        for i in range(vocab):
            f.write(f"{chr(0x2581) if i % 3 == 0 else ''}w{i} {i}\n")
        f.write(f"<blk> {vocab}\n")


if __name__ == "__main__":
    main()
