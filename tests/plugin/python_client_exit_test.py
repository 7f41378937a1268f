#!/usr/bin/env python3
"""A Python dataset client (plain ctypes, as scripts that drive VST 2 plug-ins
without a host library are written) that renders, sets one more state with
effSetChunk and ends with the instance open, in its own process and in a
child it forks just before the state. Within some 30 ms after the state the
plug-in's message thread tells the host (audioMasterUpdateDisplay, a Python
callback here); when that call meets the interpreter's shutdown, Python ends
the calling thread inside it. Each run must end with status 0, without the C
library's abort ("exception not rethrown").

Reported at some 28 runs in 30; here the meeting is made certain: the thread
switch interval is long, so the callback waits for the interpreter's lock
until the main thread lets it go, and the main thread holds it from the state
on (the last call keeps it) until the shutdown is under way, where a global's
finaliser waits a moment.

  python_client_exit_test.py --plugin P [--plugin Q ...] [--runs N]
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

PTR = ctypes.c_ssize_t
CALLBACK = ctypes.CFUNCTYPE(PTR, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, PTR, ctypes.c_void_p,
                            ctypes.c_float)


class AEffect(ctypes.Structure):
    _fields_ = [("magic", ctypes.c_int32), ("dispatcher", ctypes.c_void_p), ("process", ctypes.c_void_p),
                ("setParameter", ctypes.c_void_p), ("getParameter", ctypes.c_void_p),
                ("numPrograms", ctypes.c_int32), ("numParams", ctypes.c_int32),
                ("numInputs", ctypes.c_int32), ("numOutputs", ctypes.c_int32), ("flags", PTR),
                ("resvd1", PTR), ("resvd2", PTR), ("initialDelay", ctypes.c_int32),
                ("unused", ctypes.c_char * 8), ("ioRatio", ctypes.c_float), ("object", ctypes.c_void_p),
                ("user", ctypes.c_void_p), ("uniqueID", ctypes.c_int32), ("version", ctypes.c_int32),
                ("processReplacing", ctypes.c_void_p), ("processDoubleReplacing", ctypes.c_void_p)]


DISPATCHER_ARGS = (PTR, ctypes.POINTER(AEffect), ctypes.c_int32, ctypes.c_int32, PTR, ctypes.c_void_p, ctypes.c_float)
DISPATCHER = ctypes.CFUNCTYPE(*DISPATCHER_ARGS)
DISPATCHER_KEEPING_THE_LOCK = ctypes.PYFUNCTYPE(*DISPATCHER_ARGS)
FLOATS = ctypes.POINTER(ctypes.POINTER(ctypes.c_float))
PROCESS = ctypes.CFUNCTYPE(None, ctypes.POINTER(AEffect), FLOATS, FLOATS, ctypes.c_int32)

EFF_OPEN, EFF_SET_SAMPLE_RATE, EFF_SET_BLOCK_SIZE, EFF_MAINS_CHANGED = 0, 10, 11, 12
EFF_GET_CHUNK, EFF_SET_CHUNK = 23, 24
AUDIO_MASTER_VERSION = 1
BLOCK = 512

# What the plug-in still calls into or holds while the interpreter ends, as a
# script keeps it in its globals.
kept = []


class WorkAtShutdown:
    """A global whose finaliser takes a moment (it runs once the shutdown has
    begun, letting the interpreter's lock go meanwhile)."""

    def __del__(self, sleep=time.sleep):
        sleep(0.2)


def client(path, fork):
    """Renders, sets one more state and ends with the instance open (in a
    child forked before the state, when `fork`)."""
    sys.setswitchinterval(60)
    kept.append(WorkAtShutdown())

    def host(effect, opcode, index, value, ptr, opt):
        return 2400 if opcode == AUDIO_MASTER_VERSION else 0

    callback = CALLBACK(host)
    kept.append(callback)
    library = ctypes.CDLL(path)
    library.VSTPluginMain.restype = ctypes.POINTER(AEffect)
    library.VSTPluginMain.argtypes = [CALLBACK]
    effect = library.VSTPluginMain(callback)
    if not effect:
        return 2
    dispatch = DISPATCHER(effect.contents.dispatcher)
    dispatch(effect, EFF_OPEN, 0, 0, None, 0.0)
    dispatch(effect, EFF_SET_SAMPLE_RATE, 0, 0, None, 44100.0)
    dispatch(effect, EFF_SET_BLOCK_SIZE, 0, BLOCK, None, 0.0)
    dispatch(effect, EFF_MAINS_CHANGED, 0, 1, None, 0.0)
    process = PROCESS(effect.contents.processReplacing)

    def channels(count):
        buffers = [(ctypes.c_float * BLOCK)() for _ in range(max(count, 1))]
        return buffers, (ctypes.POINTER(ctypes.c_float) * len(buffers))(
            *[ctypes.cast(b, ctypes.POINTER(ctypes.c_float)) for b in buffers])

    inputs, input_pointers = channels(effect.contents.numInputs)
    outputs, output_pointers = channels(effect.contents.numOutputs)
    for _ in range(20):
        process(effect, input_pointers, output_pointers, BLOCK)
    data = ctypes.c_void_p()
    size = dispatch(effect, EFF_GET_CHUNK, 0, 0, ctypes.byref(data), 0.0)
    state = ctypes.create_string_buffer(ctypes.string_at(data, size), size)
    if fork:
        child = os.fork()
        if child != 0:
            _, status = os.waitpid(child, 0)
            os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
    kept.extend([library, effect, dispatch, process, inputs, outputs, input_pointers, output_pointers, state])
    DISPATCHER_KEEPING_THE_LOCK(effect.contents.dispatcher)(effect, EFF_SET_CHUNK, 0, size, state, 0.0)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", action="append", required=True)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--client", choices=["process", "forked"], help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.client:
        return client(args.plugin[0], args.client == "forked")

    home = tempfile.mkdtemp(prefix="lyrant-python-exit-")
    try:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        runs = [("%s (%s)" % (path, how),
                 subprocess.Popen([sys.executable, __file__, "--client", how, "--plugin", path], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
                for path in args.plugin for how in ("process", "forked") for _ in range(args.runs)]
        failures = []
        for path, run in runs:
            try:
                _, errors = run.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                run.kill()
                run.communicate()
                failures.append("%s: the client did not end within 120 s" % path)
                continue
            if run.returncode != 0 or "not rethrown" in errors:
                failures.append("%s: status %d: %s" % (path, run.returncode, errors.strip()[-300:]))
        print("%d runs, %d failed" % (len(runs), len(failures)))
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
