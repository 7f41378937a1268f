#!/usr/bin/env python3
"""Python dataset clients (plain ctypes, as scripts that drive VST 2 plug-ins
without a host library are written) that end their interpreter with
instances open while the plug-ins' own threads owe the host calls, each in
its own process and in a child it forks first. Each run must end with
status 0, without the C library's abort ("exception not rethrown") or a
fault.

- Met while the interpreter ends: one instance renders and sets one more
  state with effSetChunk. Shortly after, the plug-in's thread tells the host
  (audioMasterUpdateDisplay, a Python callback); when that call meets the
  shutdown, Python ends the calling thread inside it. Reported at some 28
  runs in 30; made certain here: the thread switch interval is long, so the
  callback waits for the interpreter's lock until the main thread lets it
  go, and the main thread holds it from the state on (the last call keeps
  it) until the shutdown is under way, where a global's finaliser waits a
  moment.
- Due once the interpreter has ended: four instances of each plug-in given
  (--plugin, all in one process), the host a plain or a logging one. Calls
  the plug-in's threads start after Python has freed its interpreter find
  nothing there (a fault in the callback). Reported at about 10 runs in 20
  (the display updates after four states each, due when the shutdown was
  quick); made certain here: the first instance of each plug-in has a native
  callback (the --hold library) that keeps its state's display update in the
  host's hands, the others then owe their calls behind it (a state's
  update, a value the plug-in changes itself, the reports and update that
  end a MIDI program change), and the client's last native step, after the
  interpreter (Py_AtExit), lets the held updates go.

  python_client_exit_test.py --plugin P [--plugin Q ...] --hold LIB [--runs N]
"""
import argparse
import ctypes
import os
import shutil
import struct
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
SET_PARAMETER = ctypes.CFUNCTYPE(None, ctypes.POINTER(AEffect), ctypes.c_int32, ctypes.c_float)
GET_PARAMETER = ctypes.CFUNCTYPE(ctypes.c_float, ctypes.POINTER(AEffect), ctypes.c_int32)


class MidiEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("byteSize", ctypes.c_int32), ("deltaFrames", ctypes.c_int32),
                ("flags", ctypes.c_int32), ("noteLength", ctypes.c_int32), ("noteOffset", ctypes.c_int32),
                ("midiData", ctypes.c_uint8 * 4), ("detune", ctypes.c_int8), ("noteOffVelocity", ctypes.c_int8),
                ("reserved1", ctypes.c_int8), ("reserved2", ctypes.c_int8)]


class Events(ctypes.Structure):
    _fields_ = [("numEvents", ctypes.c_int32), ("reserved", PTR), ("events", ctypes.c_void_p * 2)]


EFF_OPEN, EFF_SET_SAMPLE_RATE, EFF_SET_BLOCK_SIZE, EFF_MAINS_CHANGED = 0, 10, 11, 12
EFF_GET_CHUNK, EFF_SET_CHUNK, EFF_PROCESS_EVENTS = 23, 24, 25
AUDIO_MASTER_VERSION = 1
BLOCK = 512
DELAY_L_TIME, DELAY_R_TIME, DELAY_LINK = 77, 79, 83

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


class Instance:
    """An open, playing instance and what its calls need."""

    def __init__(self, library, callback):
        self.effect = library.VSTPluginMain(callback)
        if not self.effect:
            raise RuntimeError("no instance")
        self.dispatch = DISPATCHER(self.effect.contents.dispatcher)
        for opcode, value, opt in ((EFF_OPEN, 0, 0.0), (EFF_SET_SAMPLE_RATE, 0, 44100.0),
                                   (EFF_SET_BLOCK_SIZE, BLOCK, 0.0), (EFF_MAINS_CHANGED, 1, 0.0)):
            self.dispatch(self.effect, opcode, 0, value, None, opt)
        self.process = PROCESS(self.effect.contents.processReplacing)
        self.set_parameter = SET_PARAMETER(self.effect.contents.setParameter)
        self.get_parameter = GET_PARAMETER(self.effect.contents.getParameter)
        self.buffers = []
        self.inputs = self.channels(self.effect.contents.numInputs)
        self.outputs = self.channels(self.effect.contents.numOutputs)
        self.render(10)

    def channels(self, count):
        buffers = [(ctypes.c_float * BLOCK)() for _ in range(max(count, 1))]
        self.buffers.extend(buffers)
        return (ctypes.POINTER(ctypes.c_float) * len(buffers))(
            *[ctypes.cast(b, ctypes.POINTER(ctypes.c_float)) for b in buffers])

    def render(self, blocks):
        for _ in range(blocks):
            self.process(self.effect, self.inputs, self.outputs, BLOCK)

    def chunk(self):
        data = ctypes.c_void_p()
        size = self.dispatch(self.effect, EFF_GET_CHUNK, 0, 0, ctypes.byref(data), 0.0)
        return ctypes.string_at(data, size)

    def set_chunk(self, chunk):
        self.state = ctypes.create_string_buffer(chunk, len(chunk))
        self.dispatch(self.effect, EFF_SET_CHUNK, 0, len(chunk), self.state, 0.0)

    def values(self):
        return [self.get_parameter(self.effect, i) for i in range(self.effect.contents.numParams)]

    def program_change(self, program):
        self.event = MidiEvent(type=1, byteSize=ctypes.sizeof(MidiEvent))
        self.event.midiData[:] = [0xC0, program, 0, 0]
        self.events = Events(numEvents=1)
        self.events.events[0] = ctypes.cast(ctypes.pointer(self.event), ctypes.c_void_p)
        self.dispatch(self.effect, EFF_PROCESS_EVENTS, 0, 0, ctypes.byref(self.events), 0.0)


def with_program_list(chunk):
    """The state chunk with MIDI programs 0..7 linked to factory programs
    1..8 (the list in place of any its Program holds)."""
    xml = chunk[8:-1].decode()
    end = "</MIDIProgramChangeList>"
    if (start := xml.find("<MIDIProgramChangeList")) >= 0:
        xml = xml[:start] + xml[xml.find(end, start) + len(end):]
    links = "".join('<Link Index="%d" Name="P%d" Url="[Fact]/%d"/>' % (i, i, i + 1) for i in range(8))
    at = xml.rfind("</Program>")
    xml = xml[:at] + '<MIDIProgramChangeList Version="2">' + links + end + xml[at:]
    data = xml.encode()
    return b"VC2!" + struct.pack("<I", len(data)) + data + b"\0"


def wait_until(condition, seconds=30, step=None):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        if step:
            step()
        time.sleep(0.005)
    return True


def held_client(paths, hold, fork, logging):
    """Four instances of each plug-in whose threads owe the host calls when
    the interpreter has ended (in a child forked before the first state, when
    `fork`): see the module's text."""
    log = []

    def host(effect, opcode, index, value, ptr, opt):
        if logging:
            log.append((opcode, index, value, opt))
        return 2400 if opcode == AUDIO_MASTER_VERSION else 0

    helper = ctypes.CDLL(hold)
    helper.lyrant_hold_begin()
    holding = CALLBACK(ctypes.cast(helper.lyrant_holding_host, ctypes.c_void_p).value)
    callback = CALLBACK(host)
    plugins = []
    for path in paths:
        library = ctypes.CDLL(path)
        library.VSTPluginMain.restype = ctypes.POINTER(AEffect)
        library.VSTPluginMain.argtypes = [CALLBACK]
        plugins.append([Instance(library, holding)] + [Instance(library, callback) for _ in range(3)])
    kept.extend([log, helper, holding, callback, plugins])
    if fork:
        child = os.fork()
        if child != 0:
            _, status = os.waitpid(child, 0)
            os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
    # Each plug-in's thread holds its first instance's update.
    for held, *_ in plugins:
        held.set_chunk(held.chunk())
    if not wait_until(lambda: helper.lyrant_updates_held() == len(plugins)):
        print("the plug-ins' threads made no display update", file=sys.stderr)
        return 3
    for _, stated, linked, changed in plugins:
        stated.set_chunk(stated.chunk())
        right = linked.get_parameter(linked.effect, DELAY_R_TIME)
        linked.set_parameter(linked.effect, DELAY_LINK, 1.0)
        linked.set_parameter(linked.effect, DELAY_L_TIME, 0.25 if right > 0.5 else 0.75)
        if linked.get_parameter(linked.effect, DELAY_R_TIME) == right:
            print("the linked delay time did not follow", file=sys.stderr)
            return 4
        changed.set_chunk(with_program_list(changed.chunk()))
        before = changed.values()
        changed.program_change(5)
        if not wait_until(lambda: changed.values() != before, step=lambda: changed.render(1)):
            print("the program change never loaded", file=sys.stderr)
            return 4
        changed.render(2)
    if ctypes.pythonapi.Py_AtExit(ctypes.cast(helper.lyrant_let_go, ctypes.c_void_p)) != 0:
        return 5
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", action="append", required=True)
    parser.add_argument("--hold", required=True)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--client", choices=["process", "forked", "held", "held-forked"], help=argparse.SUPPRESS)
    parser.add_argument("--logging", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.client in ("held", "held-forked"):
        return held_client(args.plugin, args.hold, args.client == "held-forked", args.logging)
    if args.client:
        return client(args.plugin[0], args.client == "forked")

    home = tempfile.mkdtemp(prefix="lyrant-python-exit-")
    try:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"))

        def start(how, plugins, logging=False):
            return subprocess.Popen([sys.executable, __file__, "--client", how, "--hold", args.hold] +
                                    ["--plugin=" + p for p in plugins] + (["--logging"] if logging else []),
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        runs = [("%s (%s)" % (path, how), start(how, [path]))
                for path in args.plugin for how in ("process", "forked") for _ in range(args.runs)]
        runs += [("%s host, %s (%s)" % ("logging" if run % 2 else "plain", " and ".join(args.plugin), how),
                  start(how, args.plugin, run % 2 == 1))
                 for how in ("held", "held-forked") for run in range(args.runs)]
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
