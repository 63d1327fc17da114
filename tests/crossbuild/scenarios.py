"""Seeded random scenarios for qvhost: one instance of a module rendered with
inputs, settings, timed changes and outputs, or a patch of several instances
wired together. A scenario is a pure function of (seed, index), so any one of
them can be made again alone.

Paths in a scenario are as seen from the folder a host runs in: input files
lie one folder up ("../in0.wav"), outputs and recordings in the folder itself."""
import random

from inputs import RATES, number
from modules import Maker

BLOCKS = [1, 2, 3, 5, 7, 16, 31, 64, 100, 127, 256, 333, 511, 1000, 1023, 1024, 2048, 4095, 4096, 8192]
OUTPUTS = {
    "delayline": ["Dly_Out"],
    "hall8": ["Output"],
    "soundreel": ["Output L", "Output R", "File Pos"],
    "tapedeck": [],
    "traverser": ["Output"],
    "changepulse": ["Gate"],
    "mstovolt": ["Volts out"],
    "levelgrab": ["Float"],
}
MODULES = list(OUTPUTS)
# Sample inputs a patch may wire from any output: none that an arbitrary signal
# could drive out of its legal range (delay time, feedback, ms).
WIREABLE = {
    "delayline": ["Audio_In"],
    "hall8": ["Input", "Size", "Damp"],
    "soundreel": ["Gate", "Rewind", "File Pos", "Start Adj", "End Adj", "Pitch"],
    "tapedeck": ["Gate", "Input L (mono)", "Input R"],
    "traverser": ["Pulse In", "Step Amount", "Start", "End", "Reset"],
    "changepulse": ["CV In"],
    "mstovolt": [],
    "levelgrab": ["Volts"],
}


class Instance:
    """One module instance as the user writes it: sample inputs, settings,
    timed changes and outputs, pins by name."""

    def __init__(self, name, plugin):
        self.name, self.plugin = name, plugin
        self.ins, self.sets, self.ats, self.outs = {}, {}, [], {}


class Scenario:
    """A render of one instance or a patch; `frames` is about as long as it
    runs (times and file lengths are drawn from it)."""

    def __init__(self, index):
        self.index = index
        self.title = ""
        self.rate, self.block, self.length, self.tail, self.frames = 48000, 1024, None, None, 0
        self.format = "float"  # of the outputs; whole float samples lose nothing
        self.rate_given = True  # else the first input file's rate applies
        self.settings_in_patch = False  # rate, block, length, tail and format as patch keys, not options
        self.files = []
        self.instances = []
        self.wires = []
        self.patch = False

    @property
    def outputs(self):
        return {f for i in self.instances for f in i.outs.values()}

    def _settings(self):
        return [(key, value) for key, value in (("rate", self.rate if self.rate_given else None),
                                                ("block", self.block), ("length", self.length),
                                                ("tail", self.tail), ("format", self.format)) if value is not None]

    def arguments(self):
        """qvhost's arguments; a patch scenario also needs patch_json() as patch.json."""
        options = [] if self.settings_in_patch else [a for k, v in self._settings() for a in (f"--{k}", str(v))]
        options.append("--quiet")
        if self.patch:
            return ["run", "patch.json"] + options
        i = self.instances[0]
        args = ["render", i.plugin]
        for pin, source in i.ins.items():
            args += ["--in", f"{pin}={source}"]
        for pin, value in i.sets.items():
            args += ["--set", f"{pin}={value}"]
        for time, pin, value in i.ats:
            args += ["--at", time, f"{pin}={value}"]
        for pin, file in i.outs.items():
            args += ["--out", f"{pin}={file}"]
        return args + options

    def patch_json(self):
        patch = dict(self._settings()) if self.settings_in_patch else {}
        patch["instances"] = {}
        for i in self.instances:
            entry = {"plugin": i.plugin}
            for key, value in (("in", i.ins), ("set", i.sets), ("out", i.outs)):
                if value:
                    entry[key] = dict(value)
            if i.ats:
                entry["at"] = [list(a) for a in i.ats]
            patch["instances"][i.name] = entry
        patch["wires"] = [list(w) for w in self.wires]
        return patch


def _run_shape(s, r):
    """Rate, block and length; calls stay few enough at tiny blocks."""
    s.rate = r.choice(RATES) if r.random() < 0.85 else r.randint(22050, 192000)
    s.block = r.choice(BLOCKS) if r.random() < 0.8 else r.randint(1, 9000)
    tier = r.random()
    if tier < 0.3:
        frames = r.randint(1, 3000)
    elif tier < 0.85:
        frames = r.randint(3000, 60000)
    else:
        frames = r.randint(100000, 700000)
    frames = min(frames, 40000 * s.block)
    s.frames = frames  # near enough where the length is in seconds or ms
    form = r.random()
    if form < 0.8:
        s.length = str(frames)
    elif form < 0.9:
        s.length = number(frames * 1000.0 / s.rate, 7) + "ms"
    else:
        s.length = number(frames / s.rate, 7) + "s"
    if r.random() < 0.1:
        tail = r.randint(1, 5000)
        s.tail = str(tail)
        s.frames += tail


def _wire(s, r):
    """Wires from earlier instances' outputs into later ones' wireable inputs;
    a wired input loses its own source and timed changes."""
    for k, target in enumerate(s.instances[1:], start=1):
        upstream = [(u, pin) for u in s.instances[:k] for pin in OUTPUTS[u.plugin]]
        pins = WIREABLE[target.plugin]
        if not upstream or not pins:
            continue
        for pin in r.sample(pins, k=min(len(pins), r.randint(1, 2))):
            source, out = r.choice(upstream)
            target.ins.pop(pin, None)
            target.ats = [a for a in target.ats if a[1] != pin]
            s.wires.append((f"{source.name}.{out}", f"{target.name}.{pin}"))


def make(seed, index):
    """Scenario `index` of `seed`: a render of each module in turn, every
    fifth one a patch of two to five instances."""
    r = random.Random(seed * 1000003 + index)
    s = Scenario(index)
    _run_shape(s, r)
    m = Maker(s, r)
    s.patch = index % 5 == 4
    if s.patch:
        plugins = [r.choice(MODULES) for _ in range(r.randint(2, 5))]
    else:
        plugins = [MODULES[(index - index // 5) % len(MODULES)]]
    for n, plugin in enumerate(plugins):
        instance = Instance(f"{plugin}{n}", plugin)
        getattr(m, plugin)(instance)
        s.instances.append(instance)
    if s.patch:
        _wire(s, r)
        s.settings_in_patch = r.random() < 0.5
    s.title = ("patch " if s.patch else "render ") + " ".join(plugins)
    # Now and then no rate (the first input file's applies) or no length
    # (the longest input file's).
    if s.files and r.random() < 0.1:
        s.rate_given = False
    if s.files and r.random() < 0.05 and s.tail is None:
        s.length = None
    # Now and then the outputs in another sample format, as the host's audio
    # library converts them.
    if r.random() < 0.1:
        s.format = r.choice(["pcm16", "pcm24", "pcm32", "double"])
    return s
