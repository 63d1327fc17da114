"""What a scenario gives each module's instance: sources for its sample
inputs by kind (audio, control voltage, gate), settings and timed changes,
and its outputs. Every value is kept within the pin's legal range (see the
validator's notes in the README): no negative ms, no negative delays under
feedback, feedback gains below 1, so no run drifts into infinities whose NaN
payloads say nothing."""
from audio_files import suffix
from inputs import RATES, InputFile, number


class Maker:
    """Draws one scenario's values; every choice comes from one seeded generator."""

    def __init__(self, scenario, rng):
        self.s, self.r = scenario, rng

    # ---- times and files

    def clock(self):
        """A time for --at: whole samples mostly, now and then in ms, seldom past the end."""
        end = self.s.frames
        r = self.r
        if r.random() < 0.04:
            return str(end + r.randint(0, 1000))
        at = r.randint(0, max(0, end - 1))
        if r.random() < 0.15:
            return number(at * 1000.0 / self.s.rate, 7) + "ms"
        return str(at)

    def file(self, signals, frames=None, encoding=None):
        """A new input file of these channels, mostly about as long as the run
        and at its rate; its path as the hosts see it."""
        r = self.r
        encoding = encoding or self.encoding()
        name = f"in{len(self.s.files)}{suffix(encoding)}"
        if frames is None:
            frames = max(1, min(800000, int(self.s.frames * r.choice([0.3, 0.8, 1.0, 1.0, 1.2]))))
        rate = self.s.rate if r.random() < 0.8 else r.choice(RATES)
        self.s.files.append(InputFile(name, signals, rate, frames, encoding))
        return "../" + name

    def encoding(self):
        """Mostly WAV, as 16-bit, 24-bit (plain or extensible) or float; now and then AIFF."""
        r = self.r
        return r.choice(["pcm16", "pcm24", "pcm24x", "float"]) if r.random() < 0.85 else r.choice(["aiff16", "aiff24"])

    def file_source(self, signal):
        """A file input: the signal on a channel of a one- to three-channel file."""
        r = self.r
        count = r.choice([1, 1, 2, 3])
        channel = r.randint(1, count)
        others = [("noise", 0.5, r.randint(0, 1 << 30)) for _ in range(count)]
        others[channel - 1] = signal
        path = self.file(others)
        return path if channel == 1 and r.random() < 0.5 else f"{path}:{channel}"

    def seed(self):
        return self.r.randint(0, 1 << 30)

    # ---- sources by kind of input

    def audio(self):
        r = self.r
        k = r.random()
        if k < 0.1:
            return r.choice(["0", "0V", "2.5V", "-1V", "0.3"])
        if k < 0.45:
            return r.choice([
                f"sine:{number(r.uniform(20, 5000), 4)}:{number(r.uniform(0.5, 9), 4)}V",
                f"noise:{number(r.uniform(0.5, 10), 4)}V:{r.randint(0, 99999)}",
                "noise",
                f"notes:{','.join(str(r.randint(100, 900)) for _ in range(r.randint(1, 5)))}:{r.randint(2, 12)}Hz",
                f"impulse:{self.clock()}:{number(r.uniform(1, 10), 4)}V",
                f"ramp:{number(r.uniform(1, 400), 4)}:{number(r.uniform(1, 10), 4)}V",
            ])
        shape = r.choice([
            ("noise", r.uniform(0.1, 1.0), self.seed()),
            ("sine", r.uniform(30, 4000), r.uniform(0.1, 0.9), 0.0),
            ("bursts", r.uniform(0.2, 1.0), r.randint(50, 2500), self.seed()),
            ("edges", self.seed()),
        ])
        return self.file_source(shape)

    def control(self, lo, hi):
        """A control voltage that stays within lo..hi volts."""
        r = self.r
        k = r.random()
        if k < 0.45:
            return number(r.uniform(lo, hi), 5) + "V"
        if k < 0.55:
            return number(r.uniform(lo, hi) / 10.0, 7)  # sample units
        if k < 0.75 and lo >= 0.0:
            return r.choice([
                f"ramp:{number(r.uniform(0.1, 50), 4)}:{number(hi, 5)}V",
                f"pulse:{number(r.uniform(0.5, 40), 4)}:{number(r.uniform(0.05, 0.95), 4)}:{number(hi, 5)}V",
            ])
        if k < 0.75:
            return f"sine:{number(r.uniform(0.1, 30), 4)}:{number(min(-lo, hi), 5)}V"
        shape = r.choice([
            ("steps", lo / 10.0, hi / 10.0, r.randint(1, 4000), self.seed()),
            ("sine", r.uniform(0.1, 20), (hi - lo) / 20.0, (hi + lo) / 20.0),
        ])
        return self.file_source(shape)

    def gate(self):
        """Gates and triggers: on above 0, with edges at random places."""
        r = self.r
        k = r.random()
        if k < 0.25:
            return r.choice(["10V", "5V", "0V", "0"])
        if k < 0.6:
            return r.choice([
                f"pulse:{number(r.uniform(0.5, 200), 4)}:{number(r.uniform(0.02, 0.98), 4)}",
                f"pulse:{number(r.uniform(0.5, 20), 4)}",
                f"impulse:{self.clock()}",
                f"noise:{number(r.uniform(1, 10), 3)}V:{r.randint(0, 999)}",
            ])
        period = r.randint(2, 4000)
        return self.file_source(("gate", period, r.randint(1, period - 1), r.choice([1.0, 0.5, 0.25])))

    def pulses(self):
        """A gate with edges all along."""
        r = self.r
        if r.random() < 0.6:
            return f"pulse:{number(r.uniform(0.5, 400), 4)}:{number(r.uniform(0.02, 0.98), 4)}"
        period = r.randint(2, 5000)
        return self.file_source(("gate", period, r.randint(1, period - 1), 1.0))

    # ---- modules: each fills one instance

    def delayline(self, i):
        r = self.r
        i.sets["Active"] = "ON" if r.random() < 0.85 else "OFF"
        mode = r.choice(["Static Time", "Modulated Time"])
        i.sets["Mode"] = mode
        time_mode = r.randint(0, 2)
        i.sets["Time Mode"] = str(time_mode)
        # Small rings for long runs, so the writes pass the ring many times.
        max_delay = r.randint(7, 11) if self.s.frames > 50000 or r.random() < 0.5 else r.randint(0, 11)
        i.sets["Max Delay(s)"] = str(max_delay)
        ring = (524288 >> max_delay) * (1 if self.s.rate <= 48000 else 2 if self.s.rate <= 96000 else 4)
        per_volt = {0: self.s.rate, 1: self.s.rate / 1000.0, 2: 1.0}[time_mode]  # samples per volt

        def delay():
            samples = r.choice([0.0, 1.0, r.uniform(0, 40), r.uniform(0, ring), r.uniform(0, ring * 1.2)])
            return samples / per_volt

        def feedback():
            return r.choice(["0", "0V", number(r.uniform(-9.5, 9.5), 5) + "V"])

        k = r.random()
        if k < 0.5:
            i.ins["Delay_Time"] = number(delay(), 6) + "V"
        elif k < 0.8:
            top = delay()
            i.ins["Delay_Time"] = f"ramp:{number(r.uniform(0.1, 30), 4)}:{number(top, 6)}V"
        else:
            top = delay() / 10.0
            i.ins["Delay_Time"] = self.file_source(("steps", 0.0, top, r.randint(1, 3000), self.seed())) \
                if r.random() < 0.5 else self.file_source(("sine", r.uniform(0.1, 20), top / 2, top / 2))
        k = r.random()
        if k < 0.6:
            i.ins["Fbk +/-10"] = feedback()
        elif k < 0.85:
            i.ins["Fbk +/-10"] = self.control(-9.5, 9.5)
        i.ins["Audio_In"] = self.audio()
        for _ in range(r.choice([0, 0, 1, 2, 4])):
            pin = r.choice(["Active", "Mode", "Time Mode", "Max Delay(s)", "Delay_Time", "Fbk +/-10", "Audio_In"])
            value = {
                "Active": lambda: r.choice(["ON", "OFF"]),
                "Mode": lambda: r.choice(["0", "1"]),
                "Time Mode": lambda: str(r.randint(0, 2)),
                "Max Delay(s)": lambda: str(r.randint(0, 11)),
                "Delay_Time": lambda: number(r.uniform(0, 40) / per_volt, 6) + "V",
                "Fbk +/-10": feedback,
                "Audio_In": self.audio,
            }[pin]()
            i.ats.append((self.clock(), pin, value))
        i.outs["Dly_Out"] = f"{i.name}-out.wav"

    def hall8(self, i):
        r = self.r
        if r.random() < 0.9:
            i.ins["Input"] = self.audio() if r.random() < 0.8 else r.choice(["0V", "0"])
        if r.random() < 0.85:
            i.ins["Size"] = self.control(0, 10) if r.random() < 0.85 else self.control(-10, 10)
        if r.random() < 0.85:
            i.ins["Damp"] = self.control(0, 10)
        if r.random() < 0.7:
            i.sets["Mode"] = r.choice(["A", "B"])
        for _ in range(r.choice([0, 1, 2])):
            i.ats.append((self.clock(), "Mode", r.choice(["A", "B", "1", "2"])))
        for _ in range(r.choice([0, 0, 1, 2])):
            i.ats.append((self.clock(), r.choice(["Size", "Damp"]), number(r.uniform(0, 10), 5) + "V"))
        if r.random() < 0.2:
            i.ats.append((self.clock(), "Input", self.audio()))
        i.outs["Output"] = f"{i.name}-out.wav"

    def reel_file(self):
        """A file to play: mostly 16-bit PCM (what SoundReel reads), long
        enough to pass its streaming window many times."""
        r = self.r
        channels = r.choice([1, 2])
        frames = r.choice([1, 2, 500, 1023, 1024, 1025, r.randint(3, 5000), r.randint(5000, 300000)])
        signals = [r.choice([("noise", 0.9, self.seed()), ("sine", r.uniform(50, 2000), 0.8, 0.0),
                             ("edges", self.seed())]) for _ in range(channels)]
        encoding = "pcm16" if r.random() < 0.85 else self.encoding()
        return self.file(signals, frames=frames, encoding=encoding)

    def soundreel(self, i):
        r = self.r
        k = r.random()
        if k < 0.92:
            i.sets["Wave File in"] = self.reel_file()
        elif k < 0.96:
            i.sets["Wave File in"] = "../missing.wav"
        trigger = r.random() < 0.4
        i.sets["Gate Mode"] = "Trigger" if trigger else "Off/On"
        # A trigger needs edges; a level gate mostly stays open.
        i.ins["Gate"] = self.gate() if trigger or r.random() < 0.5 else "10V"
        if r.random() < 0.4:
            i.ins["Rewind"] = self.gate()
        # Mostly a start before the end, so something plays.
        wide = r.random() < 0.3
        if r.random() < 0.5:
            i.ins["Start Adj"] = self.control(0, 10 if wide else 4)
        if r.random() < 0.5:
            i.ins["End Adj"] = self.control(0 if wide else 6, 10)
        if r.random() < 0.4:
            i.ins["File Pos"] = self.control(0, 10)
        k = r.random()
        if k < 0.4:
            i.ins["Pitch"] = r.choice(["5V", "5.3V", "6V", "4V", "0.5"]) if r.random() < 0.5 else self.control(0, 10)
        elif k < 0.6:
            i.ins["Pitch"] = self.control(-10, 10)
        for pin, labels in (("Direction", ["Fwd", "Rev"]), ("Repeat", ["Off", "On"]),
                            ("Rewind Mode", ["Full", "File Pos"])):
            if r.random() < 0.6:
                i.sets[pin] = r.choice(labels)
        for _ in range(r.choice([0, 0, 1, 2, 3])):
            pin = r.choice(["Direction", "Repeat", "Wave File in", "Pitch", "File Pos", "Gate"])
            if pin in ("Direction", "Repeat"):
                value = r.choice(["0", "1"])
            elif pin == "Wave File in":
                value = self.reel_file()
            elif pin == "Gate":
                value = r.choice(["0V", "10V"])
            else:
                value = number(r.uniform(0, 10), 5) + "V"
            i.ats.append((self.clock(), pin, value))
        if r.random() < 0.3:
            i.outs["Output L"] = i.outs["Output R"] = f"{i.name}-stereo.wav"
        else:
            i.outs["Output L"] = f"{i.name}-left.wav"
            i.outs["Output R"] = f"{i.name}-right.wav"
        i.outs["File Pos"] = f"{i.name}-pos.wav"

    def tapedeck(self, i):
        r = self.r
        names = [f"{i.name}-take{n}.wav" for n in range(2)]
        i.ins["Gate"] = self.gate() if r.random() < 0.6 else "5V"
        i.ins["Input L (mono)"] = self.audio()
        if r.random() < 0.85:
            i.ins["Input R"] = self.audio()
        i.sets["Wave File in"] = names[0]
        if r.random() < 0.8:
            i.sets["File Format"] = str(r.randint(0, 3))
        if r.random() < 0.8:
            i.sets["Record/Stop"] = "Record"
        changes = [("Record/Stop", "Record"), ("Record/Stop", "Stop"), ("Wave File in", names[1]),
                   ("File Format", None), ("Gate", None)]
        for _ in range(r.choice([0, 1, 2, 3, 5])):
            pin, value = r.choice(changes)
            if pin == "File Format":
                value = str(r.randint(0, 3))
            elif pin == "Gate":
                value = r.choice(["0V", "10V"])
            i.ats.append((self.clock(), pin, value))

    def traverser(self, i):
        r = self.r
        i.ins["Pulse In"] = self.gate() if r.random() < 0.3 else self.pulses()
        if r.random() < 0.9:
            i.ins["Step Amount"] = self.control(-3, 3) if r.random() < 0.8 else self.control(-10, 10)
        for pin in ("Start", "End"):
            if r.random() < 0.85:
                i.ins[pin] = self.control(-10, 10) if r.random() < 0.5 else number(r.uniform(-10, 10), 4) + "V"
        if r.random() < 0.5:
            i.ins["Reset"] = self.gate()
        i.sets["Mode"] = str(r.randint(0, 3))
        if r.random() < 0.2:
            i.sets["Off/On"] = r.choice(["Off", "On"])
        if r.random() < 0.4:
            i.sets['Tolerance for "equal"'] = r.choice(["0", "0.000001", "0.001", "0.05", "0.5"])
        for _ in range(r.choice([0, 1, 2])):
            pin = r.choice(["Mode", "Off/On"])
            i.ats.append((self.clock(), pin, str(r.randint(0, 3 if pin == "Mode" else 1))))
        i.outs["Output"] = f"{i.name}-out.wav"

    def changepulse(self, i):
        r = self.r
        k = r.random()
        if k < 0.3:
            i.ins["CV In"] = number(r.uniform(-10, 10), 4) + "V"
            for _ in range(r.randint(1, 6)):
                i.ats.append((self.clock(), "CV In", r.choice(["1V", "2V", number(r.uniform(-10, 10), 4) + "V"])))
        elif k < 0.6:
            i.ins["CV In"] = self.file_source(("steps", -1.0, 1.0, r.randint(1, 4000), self.seed()))
        else:
            i.ins["CV In"] = r.choice([self.gate, lambda: self.control(-10, 10), self.audio])()
        if r.random() < 0.6:
            i.sets["Retrigger"] = r.choice(["No", "Yes"])
        i.outs["Gate"] = f"{i.name}-out.wav"

    def mstovolt(self, i):
        r = self.r
        ms = lambda: number(r.choice([0.0, 100.0, 1000.0, r.uniform(0, 1), r.uniform(0, 1000)]), 7)
        k = r.random()
        if k < 0.35:
            i.ins["ms in"] = ms()
            for _ in range(r.randint(0, 4)):
                i.ats.append((self.clock(), "ms in", ms()))
        elif k < 0.55:
            i.ins["ms in"] = r.choice([f"ramp:{number(r.uniform(0.5, 100), 4)}:{ms()}",
                                       f"pulse:{number(r.uniform(0.5, 100), 4)}:0.5:{ms()}"])
        else:
            # Float files carry the whole range; PCM files only 0 to 1 ms.
            encoding = self.encoding()
            top = 1000.0 if encoding == "float" else 1.0
            shape = r.choice([("steps", 0.0, top, r.randint(1, 2000), self.seed()),
                              ("sine", r.uniform(0.5, 50), top / 2, top / 2)])
            i.ins["ms in"] = self.file([shape], encoding=encoding)
        i.outs["Volts out"] = f"{i.name}-out.wav"

    def levelgrab(self, i):
        r = self.r
        i.ins["Volts"] = r.choice([lambda: self.control(-10, 10), self.audio, self.gate])()
        if r.random() < 0.7:
            i.sets["Sampling Method"] = str(r.randint(0, 3))
        hz = lambda: r.choice(["0.5", "3", "40", "1000", number(r.uniform(0.1, 20000), 4), "200000", "0"])
        if r.random() < 0.7:
            i.sets["Sampling Rate (Hz)"] = hz()
        for _ in range(r.choice([0, 1, 2])):
            pin = r.choice(["Sampling Method", "Sampling Rate (Hz)", "Volts"])
            value = {"Sampling Method": lambda: str(r.randint(0, 3)), "Sampling Rate (Hz)": hz,
                     "Volts": lambda: number(r.uniform(-10, 10), 4) + "V"}[pin]()
            i.ats.append((self.clock(), pin, value))
        i.outs["Float"] = f"{i.name}-out.wav"
