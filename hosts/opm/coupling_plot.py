"""Draws coupling.csv as an SVG page: the producers' oil rates, wellhead and bottom-hole pressures over time.

Usage: coupling_plot.py COUPLING_CSV SVG
Three panels share the time axis. Oil rate: each producer's rate, its target
dashed, a filled dot where the network held it at its THP limit. Wellhead
pressure: the reservoir's THP (line), the limit applied (dashed) and the
network's answer (crosses). Bottom-hole pressure: the reservoir's BHP.
"""

import csv
import sys
from xml.sax.saxutils import escape

COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b")
WIDTH, PANEL_HEIGHT, LEFT, RIGHT, TOP, GAP = 960, 220, 80, 150, 95, 50


def read_rows(path):
    with open(path, newline="") as table:
        return list(csv.DictReader(table))


def value(row, column):
    text = row.get(column, "")
    return float(text) if text else None


def nice_range(values, floor_at_zero):
    """Axis limits a little beyond the data, on round numbers, and the tick step."""
    low = 0.0 if floor_at_zero else min(values)
    high = max(values)
    if high <= low:
        high = low + 1.0
    raw = (high - low) / 5.0
    magnitude = 10 ** len(str(int(raw))) / 10 if raw >= 1 else 1.0
    step = min((s * magnitude for s in (1, 2, 2.5, 5, 10) if s * magnitude >= raw), default=raw)
    low = (low // step) * step
    high = -((-high) // step) * step
    return low, high, step


class Panel:
    def __init__(self, index, title, unit, days, values, floor_at_zero=False):
        self.top = TOP + index * (PANEL_HEIGHT + GAP)
        self.title, self.unit = title, unit
        self.day_low, self.day_high = 0.0, max(days) if days else 1.0
        self.low, self.high, self.step = nice_range(values or [0.0, 1.0], floor_at_zero)

    def x(self, day):
        return LEFT + (WIDTH - LEFT - RIGHT) * (day - self.day_low) / (self.day_high - self.day_low)

    def y(self, v):
        return self.top + PANEL_HEIGHT * (1.0 - (v - self.low) / (self.high - self.low))

    def frame(self, out):
        right = WIDTH - RIGHT
        out.append('<text x="%d" y="%d" class="title">%s (%s)</text>' % (LEFT, self.top - 10, escape(self.title),
                                                                         escape(self.unit)))
        tick = self.low
        while tick <= self.high + 1e-9:
            y = self.y(tick)
            out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" class="grid"/>' % (LEFT, y, right, y))
            out.append('<text x="%d" y="%.1f" class="tick" text-anchor="end">%g</text>' % (LEFT - 6, y + 4, tick))
            tick += self.step
        day = 0
        while day <= self.day_high + 1e-9:
            x = self.x(day)
            out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" class="grid"/>' % (x, self.top, x,
                                                                                   self.top + PANEL_HEIGHT))
            out.append('<text x="%.1f" y="%d" class="tick" text-anchor="middle">%g</text>' % (
                x, self.top + PANEL_HEIGHT + 16, day))
            day += 60
        out.append('<rect x="%d" y="%d" width="%d" height="%d" class="frame"/>' % (LEFT, self.top, right - LEFT,
                                                                                 PANEL_HEIGHT))

    def line(self, out, points, colour, dash=""):
        """A polyline through the points given; a None breaks it."""
        runs, run = [], []
        for point in points:
            if point[1] is None:
                runs, run = runs + [run], []
            else:
                run.append(point)
        for run in runs + [run]:
            if len(run) > 1:
                path = " ".join("%.1f,%.1f" % (self.x(d), self.y(v)) for d, v in run)
                style = ' stroke-dasharray="%s"' % dash if dash else ""
                out.append('<polyline points="%s" stroke="%s"%s class="series"/>' % (path, colour, style))


def bottom_axis_label_y(panel):
    return panel.top + PANEL_HEIGHT + 34


def draw(rows):
    wells = sorted({row["well"] for row in rows})
    days = [float(row["day"]) for row in rows]

    def series(well, column):
        return [(float(r["day"]), value(r, column)) for r in rows if r["well"] == well]

    rates = [v for r in rows for v in (value(r, "oil_rate_stb_per_day"), value(r, "oil_target_stb_per_day"))
             if v is not None]
    heads = [v for r in rows for v in (value(r, "thp_psia"), value(r, "thp_limit_psia"),
                                       value(r, "network_pressure_psia")) if v is not None and v > 0]
    bottoms = [v for r in rows for v in [value(r, "bhp_psia")] if v is not None and v > 0]
    panels = (Panel(0, "Oil rate", "stb/d", days, rates),
              Panel(1, "Wellhead pressure", "psia", days, heads),
              Panel(2, "Bottom-hole pressure", "psia", days, bottoms))
    height = TOP + 3 * (PANEL_HEIGHT + GAP)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (WIDTH, height, WIDTH, height),
           "<style>text{font-family:sans-serif;font-size:12px;fill:#222}.title{font-size:14px;font-weight:bold}"
           ".tick{font-size:11px;fill:#555}.grid{stroke:#e4e4e4}.frame{fill:none;stroke:#888}"
           ".series{fill:none;stroke-width:2}</style>",
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="28" class="title">Reservoir coupled to its gathering network, by report step</text>'
           % LEFT,
           '<text x="%d" y="50">At the end of each report step the network is solved for the rates of the'
           ' step; its wellhead pressure, relaxed, is the THP limit of the next.</text>' % LEFT,
           '<text x="%d" y="68">Filled dots: the well held at that limit (its rate below its target).</text>'
           % LEFT]
    for panel in panels:
        panel.frame(out)
    out.append('<text x="%d" y="%d" text-anchor="middle">days</text>' % (
        (LEFT + WIDTH - RIGHT) / 2, bottom_axis_label_y(panels[-1])))
    rate, head, bottom = panels
    for k, well in enumerate(wells):
        colour = COLOURS[k % len(COLOURS)]
        rate.line(out, series(well, "oil_target_stb_per_day"), colour, "2,4")
        rate.line(out, series(well, "oil_rate_stb_per_day"), colour)
        for r in rows:
            if r["well"] == well and r["control"] == "THP" and value(r, "oil_rate_stb_per_day") is not None:
                out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"/>' % (
                    rate.x(float(r["day"])), rate.y(value(r, "oil_rate_stb_per_day")), colour))
        head.line(out, series(well, "thp_psia"), colour)
        head.line(out, series(well, "thp_limit_psia"), colour, "6,4")
        for day, v in series(well, "network_pressure_psia"):
            if v is not None:
                x, y = head.x(day), head.y(v)
                out.append('<path d="M%.1f,%.1f l6,6 m-6,0 l6,-6" stroke="%s" stroke-width="1.5"/>'
                           % (x - 3, y - 3, colour))
        bottom.line(out, series(well, "bhp_psia"), colour)
        legend_y = TOP + 20 * k
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="3"/>'
                   % (WIDTH - RIGHT + 20, legend_y, WIDTH - RIGHT + 45, legend_y, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (WIDTH - RIGHT + 52, legend_y + 4, escape(well)))
    keys_y = head.top + 10
    for n, (text, dash) in enumerate((("reservoir THP", ""), ("limit applied", "6,4"), ("network", None))):
        y = keys_y + 20 * n
        x = WIDTH - RIGHT + 20
        if dash is None:
            out.append('<path d="M%d,%d l6,6 m-6,0 l6,-6" stroke="#444" stroke-width="1.5"/>' % (x + 9, y - 3))
        else:
            style = ' stroke-dasharray="%s"' % dash if dash else ""
            out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444" stroke-width="2"%s/>'
                       % (x, y, x + 25, y, style))
        out.append('<text x="%d" y="%d">%s</text>' % (x + 32, y + 4, text))
    y = rate.top + 10
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444" stroke-width="2" stroke-dasharray="2,4"/>'
               % (WIDTH - RIGHT + 20, y + 90, WIDTH - RIGHT + 45, y + 90))
    out.append('<text x="%d" y="%d">target</text>' % (WIDTH - RIGHT + 52, y + 94))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write_plot(csv_path, svg_path):
    with open(svg_path, "w") as svg:
        svg.write(draw(read_rows(csv_path)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: coupling_plot.py COUPLING_CSV SVG", file=sys.stderr)
        sys.exit(2)
    write_plot(sys.argv[1], sys.argv[2])
