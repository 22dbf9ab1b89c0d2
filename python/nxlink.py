"""NXLINK for Python hosts: the library's thirteen exported functions through ctypes.

    import nxlink
    lib = nxlink.Library()           # or nxlink.Library("/opt/nxlink/lib/libnxlink.so.0")
    lib.NXSETENGINEPATH("/opt/engine/oxr")
    lib.NXINI("/data/field", "FIELD.TNT")
    well = lib.NXTAPID("W1", nxlink.WELL).tap_id
    lib.NXSET(well, gas_rate=1.5, temperature=340.0)
    if lib.NXCALC() == nxlink.DONE:
        state = lib.NXGET(well)      # a TapState: state.pressure, state.mass_fractions, ...
    lib.NXEND()

Each method calls the export of its name with the arguments typed as the C
header nxlink.h declares them: texts are encoded to bytes and passed with
their length, numbers by reference, the fraction arrays as 50 doubles. NXSET
takes its values as keyword arguments and NXGET gives a TapState with named
fields. Values are SI units. Statuses: DONE, NOT_DONE (not found or not
done), BUSY (a calculation is in progress and nothing was done). The raw
functions are there too, as lib.raw.NXCALC and so on.

Library() without a path looks for the library in this order: the file the
environment variable NXLINK_LIBRARY names; this module's own folder; the
installed tree this module is part of (share/nxlink/python beside lib/ and
bin/); the library of the installed tree the module was installed from, whose
path its installation recorded (a module that pip installed from that tree);
the system's loader (LD_LIBRARY_PATH and the system folders, or PATH
on Windows). When none serves, LibraryNotFound says what was tried.
"""

import ctypes
import os
import sys
from collections import namedtuple

# The library's version; the build checks that it agrees with its own.
__version__ = "0.1.0"

DONE, NOT_DONE, BUSY = 0, 1, 2
BRANCH_INLET, BRANCH_OUTLET, WELL, NODE = 1, 2, 3, 4
COMPONENTS = 50
NETWORK_ID = 1001
# NXINI's status on entry that takes both texts as they stand.
TEXTS_AS_GIVEN = 999
# NXTAPNAME's answer for an id that names no tap.
NOT_FOUND = "Not found"

_int = ctypes.c_int32
_int_p = ctypes.POINTER(ctypes.c_int32)
_float_p = ctypes.POINTER(ctypes.c_float)
_double_p = ctypes.POINTER(ctypes.c_double)
_text = ctypes.c_char_p
_Fractions = ctypes.c_double * COMPONENTS

# The argument types of each export, in order: a text is its address and its length.
_SIGNATURES = {
    "NXFIRSTINI": [],
    "NXSETPROPS": [_text, _int, _float_p, _int_p],
    "NXSETENGINEPATH": [_text, _int, _int_p],
    "NXSETNETMODEL": [_text, _int, _int_p],
    "NXINI": [ctypes.c_void_p, _int, _text, _int, _int_p],
    "NXCALC": [_int_p],
    "NXEND": [_int_p],
    "NXNETID": [_text, _int, _int_p, _int_p],
    "NXTAPID": [_text, _int, _int_p, _int_p, _int_p, _int_p],
    "NXTAPNAME": [ctypes.c_void_p, _int, _int_p, _int_p, _int_p, _int_p],
    "NXSET": [_int_p] + [_double_p] * 16 + [_double_p, _double_p, _int_p],
    "NXGET": [_int_p] + [_double_p] * 22 + [_double_p, _double_p, _int_p],
    "NXCOMP": [_text, _int, _double_p, _int_p],
}

# NXSET's values, in the order of its slots 2 to 17 (SI units); a 0 is not set.
BOUNDARY_VALUES = (
    "pressure", "temperature", "gas_rate", "oil_rate", "water_rate", "gas_density", "oil_density",
    "water_density", "unused", "co2_by_mass", "h2s_by_mass", "n2_by_mass", "co2_by_volume", "h2s_by_volume",
    "n2_by_volume", "mass_rate",
)

# NXGET's values, in the order of its slots 2 to 23.
RESULT_VALUES = (
    "pressure", "temperature", "gas_rate", "oil_rate", "water_rate", "density_a", "density_b", "density_c",
    "profile_gas_rate", "liquid_rate_a", "liquid_rate_b", "density_d", "density_e", "density_f", "property_7",
    "co2_by_mass", "h2s_by_mass", "n2_by_mass", "co2_by_volume", "h2s_by_volume", "n2_by_volume", "mass_rate",
)

# What NXGET gave for a tap: its status, every value, both fraction arrays (50 each).
TapState = namedtuple("TapState", ("status",) + RESULT_VALUES + ("mass_fractions", "mole_fractions"))
# What NXSET gave back: its status and the in/out values as they came back.
BoundaryAnswer = namedtuple("BoundaryAnswer", ("status",) + BOUNDARY_VALUES + ("mass_fractions",))
TapId = namedtuple("TapId", "tap_id status")
Power = namedtuple("Power", "power status")


def _bytes(text):
    return text.encode("latin-1") if isinstance(text, str) else bytes(text)


LIBRARY_VARIABLE = "NXLINK_LIBRARY"

# The library of the installed tree this module came with: the installation
# writes its path here, so that a copy of the module that pip installs
# elsewhere still finds it. None in the source tree.
INSTALLED_LIBRARY = None


class LibraryNotFound(OSError):
    """No library could be loaded; the message lists every place tried and why it failed."""


def _library_names():
    if sys.platform == "win32":
        return ("NXLINK.dll",)
    # The versioned name a program loads, then the link a linker uses.
    return ("libnxlink.so.0", "libnxlink.so")


def _candidates():
    """(what, path) pairs in the order Library() tries them."""
    given = os.environ.get(LIBRARY_VARIABLE)
    if given:
        yield LIBRARY_VARIABLE + "=" + given, given
        return
    here = os.path.dirname(os.path.abspath(__file__))
    tree = os.path.normpath(os.path.join(here, "..", "..", ".."))
    # The installed tree keeps the DLL in bin/, a shared library in lib/.
    tree_folder = os.path.join(tree, "bin" if sys.platform == "win32" else "lib")
    for folder, what in ((here, "beside the module"), (tree_folder, "in the installed tree")):
        for name in _library_names():
            path = os.path.join(folder, name)
            if os.path.exists(path):
                yield what, path
    if INSTALLED_LIBRARY:
        yield "the installed tree's, recorded at its installation", INSTALLED_LIBRARY
    for name in _library_names():
        yield "through the system's loader", name


def _load(path):
    # The 32-bit Windows exports are __stdcall.
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    return loader(path)


def load_library(path=None):
    """The loaded library: the path given, else the first of the places Library() looks in."""
    if path:
        return _load(path)
    tried = []
    for what, candidate in _candidates():
        try:
            return _load(candidate)
        except OSError as failure:
            tried.append("  %s (%s): %s" % (candidate, what, failure))
    raise LibraryNotFound("the NXLINK library could not be loaded; tried:\n" + "\n".join(tried) +
                          "\nSet %s to the library's path." % LIBRARY_VARIABLE)


class Library:
    """The loaded library; one per process, as the library keeps one coupling."""

    def __init__(self, path=None):
        self.raw = load_library(path)
        for name, argtypes in _SIGNATURES.items():
            function = getattr(self.raw, name)
            function.argtypes = argtypes
            function.restype = None

    def NXFIRSTINI(self):
        self.raw.NXFIRSTINI()

    def NXSETPROPS(self, name, value):
        text = _bytes(name)
        self.raw.NXSETPROPS(text, len(text), ctypes.byref(ctypes.c_float(value)), ctypes.byref(_int(0)))

    def NXSETENGINEPATH(self, path):
        text = _bytes(path)
        self.raw.NXSETENGINEPATH(text, len(text), ctypes.byref(_int(0)))

    def NXSETNETMODEL(self, path):
        text = _bytes(path)
        self.raw.NXSETNETMODEL(text, len(text), ctypes.byref(_int(0)))

    def NXINI(self, directory, file, field_length=260):
        """Both texts as they stand (status 999); a blank directory comes back as the current one.
        Returns (status, directory)."""
        given = _bytes(directory)
        field = ctypes.create_string_buffer(given.ljust(max(field_length, len(given)), b" "), None)
        length = len(field) - 1  # without ctypes' own terminator
        name = _bytes(file)
        status = _int(TEXTS_AS_GIVEN)
        self.raw.NXINI(field, length, name, len(name), ctypes.byref(status))
        return status.value, field.raw[:length].decode("latin-1").rstrip(" ")

    def NXCALC(self):
        status = _int(NOT_DONE)
        self.raw.NXCALC(ctypes.byref(status))
        return status.value

    def NXEND(self):
        self.raw.NXEND(ctypes.byref(_int(0)))

    def NXNETID(self, name=""):
        text = _bytes(name)
        network = _int(0)
        self.raw.NXNETID(text, len(text), ctypes.byref(network), ctypes.byref(_int(0)))
        return network.value

    def NXTAPID(self, name, tap_type):
        text = _bytes(name)
        tap_id, status = _int(0), _int(NOT_DONE)
        self.raw.NXTAPID(text, len(text), ctypes.byref(_int(tap_type)), ctypes.byref(_int(NETWORK_ID)),
                         ctypes.byref(tap_id), ctypes.byref(status))
        return TapId(tap_id.value, status.value)

    def NXTAPNAME(self, tap_id, length=16):
        """The tap's name without trailing blanks, or NOT_FOUND."""
        field = ctypes.create_string_buffer(b" " * length, None)
        self.raw.NXTAPNAME(field, length, ctypes.byref(_int(0)), ctypes.byref(_int(NETWORK_ID)),
                           ctypes.byref(_int(tap_id)), ctypes.byref(_int(0)))
        return field.raw[:length].decode("latin-1").rstrip(" ")

    def NXSET(self, tap_id, mole_fractions=None, mass_fractions=None, **values):
        """Boundary conditions by name (BOUNDARY_VALUES); those not named are 0, not set."""
        unknown = set(values) - set(BOUNDARY_VALUES)
        if unknown:
            raise TypeError("NXSET has no value named " + ", ".join(sorted(unknown)))
        slots = [ctypes.c_double(float(values.get(name, 0.0))) for name in BOUNDARY_VALUES]
        moles = _Fractions(*(mole_fractions or ()))
        masses = _Fractions(*(mass_fractions or ()))
        status = _int(NOT_DONE)
        self.raw.NXSET(ctypes.byref(_int(tap_id)), *[ctypes.byref(slot) for slot in slots], moles, masses,
                       ctypes.byref(status))
        return BoundaryAnswer(status.value, *[slot.value for slot in slots], tuple(masses))

    def NXGET(self, tap_id):
        """The solved state of a tap as a TapState; values the library does not write come back as NaN."""
        slots = [ctypes.c_double(float("nan")) for _ in RESULT_VALUES]
        masses = _Fractions(*([float("nan")] * COMPONENTS))
        moles = _Fractions(*([float("nan")] * COMPONENTS))
        status = _int(NOT_DONE)
        self.raw.NXGET(ctypes.byref(_int(tap_id)), *[ctypes.byref(slot) for slot in slots], masses, moles,
                       ctypes.byref(status))
        return TapState(status.value, *[slot.value for slot in slots], tuple(masses), tuple(moles))

    def NXCOMP(self, branch_name):
        text = _bytes(branch_name)
        power, status = ctypes.c_double(0.0), _int(NOT_DONE)
        self.raw.NXCOMP(text, len(text), ctypes.byref(power), ctypes.byref(status))
        return Power(power.value, status.value)
