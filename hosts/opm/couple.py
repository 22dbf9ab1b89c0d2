"""Couples the producers of SPE1NET.DATA to their gathering network, step by step.

flow runs this script inside its own process: the deck's PYACTION keyword names
it, and flow calls run() below at the end of every time step. At the end of each
report step the script

  1. reads each producer's oil, gas and water rates from flow's summary,
  2. hands them to the network through NXLINK (NXSET for each producer, then
     NXCALC: the network engine solves the gathering network for those rates),
  3. reads back (NXGET) the pressure the network needs at each producer's
     wellhead to carry those rates to the separator,
  4. sets that pressure, under-relaxed, as the producer's tubing head pressure
     (THP) limit for the next report step; flow turns it into a bottom-hole
     pressure through the deck's lift table (VFPPROD 1).

A producer whose reservoir can still lift its oil target against the network
keeps its target; one that cannot is held at the THP limit, and its rate falls.
The coupling is explicit: the network sees the rates of the step just ended,
and its answer acts during the next one.

Under-relaxation: the limit applied is the last limit moved by a share (the
relaxation factor, 0.5 unless set) of the way towards the network's answer. The
well's rate reacts strongly to its THP limit while the network's answer reacts
strongly to the rate, so applying the answer in full makes the exchange swing
from step to step with a growing amplitude; half of the way damps it.

Settings, from the environment (tools/run-reservoir-example.sh sets them):
  COUPLING_ENGINE      the network engine program (required)
  COUPLING_NETWORK     the network model file; the library writes beside it (required)
  COUPLING_CSV         the table written, one row per report step and producer
                       (default coupling.csv in flow's current folder)
  COUPLING_RELAXATION  the relaxation factor, above 0 and at most 1 (default 0.5)
  NXLINK_LIBRARY       the NXLINK library, when the nxlink module does not find it
Use opm_embedded only: importing opm.io inside flow makes flow throw.
"""

import atexit
import csv
import math
import os
import sys
import time

import opm_embedded

# The nxlink module of this source tree (python/nxlink.py), unless one is installed.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import nxlink  # noqa: E402

PRODUCERS = ("P1", "P2", "P3", "P4")
LIFT_TABLE = 1  # the deck's VFPPROD table of the producers

# The deck's stock-tank densities (its DENSITY keyword), lb/ft3: oil, water, gas.
OIL_DENSITY, WATER_DENSITY, GAS_DENSITY = 46.244, 62.238, 0.0647
# Made up: the producers' wellhead temperature (the deck's model is isothermal).
WELLHEAD_TEMPERATURE_C = 60.0

# flow's summary reports a rate that should be zero as -0.0 or as a tiny
# negative or positive number. Anything below this (stb/d or Mscf/d) is none.
NO_RATE = 1e-6

# The deck's FIELD units in SI: every conversion of the script is here.
PA_PER_PSI = 6894.757293168
SM3_PER_STB = 0.158987294928
SM3_PER_MSCF = 28.316846592
KG_PER_M3_PER_LB_PER_FT3 = 16.018463374
SECONDS_PER_DAY = 86400.0


def psia_to_pa(psia):
    return psia * PA_PER_PSI


def pa_to_psia(pa):
    return pa / PA_PER_PSI


def stb_per_day_to_sm3_per_s(rate):
    return rate * SM3_PER_STB / SECONDS_PER_DAY


def mscf_per_day_to_sm3_per_s(rate):
    return rate * SM3_PER_MSCF / SECONDS_PER_DAY


def lb_per_ft3_to_kg_per_m3(density):
    return density * KG_PER_M3_PER_LB_PER_FT3


def celsius_to_kelvin(celsius):
    return celsius + 273.15


def reservoir_rate(value):
    """A summary rate as the network takes it: never negative, -0.0 and noise are 0."""
    return value if math.isfinite(value) and value > NO_RATE else 0.0


COLUMNS = ("step", "day", "well", "control", "bhp_psia", "thp_psia", "oil_rate_stb_per_day",
           "gas_rate_mscf_per_day", "water_rate_stb_per_day", "oil_target_stb_per_day", "thp_limit_psia",
           "network_pressure_psia", "next_thp_limit_psia", "set_status", "calculation_status", "get_status",
           "coupling_ms")

# flow's control mode numbers (summary vector WMCTL) for a producer.
CONTROLS = {1: "ORAT", 2: "WRAT", 3: "GRAT", 4: "LRAT", 5: "RESV", 6: "THP", 7: "BHP"}


def setting(name, default=None):
    value = os.environ.get(name, "")
    if value:
        return value
    if default is None:
        raise RuntimeError("couple.py: set %s (tools/run-reservoir-example.sh sets it)" % name)
    return default


class Coupling:
    """The network through NXLINK, the limits applied so far and the table written."""

    def __init__(self):
        self.relaxation = float(setting("COUPLING_RELAXATION", "0.5"))
        if not 0.0 < self.relaxation <= 1.0:
            raise RuntimeError("couple.py: COUPLING_RELAXATION must be above 0 and at most 1, not %g"
                               % self.relaxation)
        engine = setting("COUPLING_ENGINE")
        network = os.path.abspath(setting("COUPLING_NETWORK"))
        self.lib = nxlink.Library()
        self.lib.NXSETPROPS("FASTWAIT", 1)  # waits woken by the engine's answer, not 2 s polls
        self.lib.NXSETPROPS("TIMEOUT", 60)  # no step waits longer than a minute for the network
        self.lib.NXSETENGINEPATH(engine)
        self.lib.NXINI(os.path.dirname(network), os.path.basename(network))
        self.taps = {}
        for well in PRODUCERS:
            tap = self.lib.NXTAPID(well, nxlink.WELL)
            if tap.status != nxlink.DONE:
                raise RuntimeError("couple.py: the network %s has no well %s" % (network, well))
            self.taps[well] = tap.tap_id
        self.limits = {}  # THP limit in force, psia, per producer
        self.ended = False
        self.table = open(setting("COUPLING_CSV", "coupling.csv"), "w", newline="")
        self.rows = csv.writer(self.table)
        self.rows.writerow(COLUMNS)
        self.unit_system = opm_embedded.Parser().parse_string("RUNSPEC\nFIELD\nSCHEDULE\n").active_unit_system()
        atexit.register(self.end)

    def end(self):
        """NXEND once: stops the engine and puts the network model back as it was."""
        if not self.ended:
            self.ended = True
            self.lib.NXEND()
            self.table.close()

    def hand_over(self, well, state):
        """NXSET of one producer's rates, densities and temperature, in SI."""
        return self.lib.NXSET(
            self.taps[well],
            temperature=celsius_to_kelvin(WELLHEAD_TEMPERATURE_C),
            oil_rate=stb_per_day_to_sm3_per_s(state["oil"]),
            gas_rate=mscf_per_day_to_sm3_per_s(state["gas"]),
            water_rate=stb_per_day_to_sm3_per_s(state["water"]),
            oil_density=lb_per_ft3_to_kg_per_m3(OIL_DENSITY),
            water_density=lb_per_ft3_to_kg_per_m3(WATER_DENSITY),
            gas_density=lb_per_ft3_to_kg_per_m3(GAS_DENSITY)).status

    def next_limit(self, well, network_psia):
        """The THP limit for the next step: the last one moved part of the way to the network's answer."""
        last = self.limits.get(well)
        if last is None:
            return network_psia
        return last + self.relaxation * (network_psia - last)

    def step(self, schedule, report_step, summary):
        started = time.perf_counter()
        states = {}
        for well in PRODUCERS:
            states[well] = {
                "bhp": summary.well_var(well, "WBHP"),
                "thp": summary.well_var(well, "WTHP"),
                "oil": reservoir_rate(summary.well_var(well, "WOPR")),
                "gas": reservoir_rate(summary.well_var(well, "WGPR")),
                "water": reservoir_rate(summary.well_var(well, "WWPR")),
                "control": CONTROLS.get(int(summary.well_var(well, "WMCTL")), "other"),
                "set_status": None,
            }
        for well in PRODUCERS:
            states[well]["set_status"] = self.hand_over(well, states[well])
        calculation = self.lib.NXCALC()

        last_step = report_step + 2 >= len(schedule.timesteps)
        keywords = []
        for well in PRODUCERS:
            answer = self.lib.NXGET(self.taps[well])
            state = states[well]
            state["get_status"] = answer.status
            state["network"] = None
            state["limit"] = self.limits.get(well)
            state["next_limit"] = self.limits.get(well)
            production = schedule.get_production_properties(well, report_step)
            state["target"] = production["oil_rate"]
            if calculation == nxlink.DONE and answer.status == nxlink.DONE:
                # The calculation's answer: the pressure at the wellhead, where the well's branch starts.
                state["network"] = pa_to_psia(answer.pressure)
                state["next_limit"] = self.next_limit(well, state["network"])
            if state["next_limit"] is not None and not last_step:
                keywords.append(" '%s' 'OPEN' 'ORAT' %.6f 4* %.6f %.6f %d /"
                                % (well, production["oil_rate"], production["bhp_target"], state["next_limit"],
                                   LIFT_TABLE))
        if keywords:
            schedule.insert_keywords("WCONPROD\n" + "\n".join(keywords) + "\n/\n", report_step + 1, self.unit_system)
        for well in PRODUCERS:
            if states[well]["next_limit"] is not None:
                self.limits[well] = states[well]["next_limit"]
        elapsed_ms = (time.perf_counter() - started) * 1000.0
        self.write(report_step, summary.elapsed() / SECONDS_PER_DAY, states, calculation, elapsed_ms)
        if last_step:
            self.end()

    def write(self, report_step, day, states, calculation, elapsed_ms):
        def number(value):
            return "" if value is None else "%.6g" % value

        for well in PRODUCERS:
            s = states[well]
            self.rows.writerow((report_step + 1, "%g" % day, well, s["control"], number(s["bhp"]), number(s["thp"]),
                                number(s["oil"]), number(s["gas"]), number(s["water"]), number(s["target"]),
                                number(s["limit"]), number(s["network"]), number(s["next_limit"]),
                                s["set_status"], calculation, s["get_status"], "%.2f" % elapsed_ms))
        self.table.flush()


coupling = None


def end_of_report_step(schedule, report_step, summary):
    """flow calls run() after every time step; the report step ends when its end date is reached."""
    if report_step + 1 >= len(schedule.timesteps):
        return False
    end = (schedule.timesteps[report_step + 1] - schedule.timesteps[0]).total_seconds()
    return abs(summary.elapsed() - end) < 1.0


def run(ecl_state, schedule, report_step, summary_state, actionx_callback):
    global coupling
    if not end_of_report_step(schedule, report_step, summary_state):
        return
    if coupling is None:
        coupling = Coupling()
    coupling.step(schedule, report_step, summary_state)
