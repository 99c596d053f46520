#!/usr/bin/env python3
"""Writes the program's SVG pictures into pictures/.

The tray pictures are drawn on a 16 x 16 grid with whole-pixel edges so that
they stay sharp at the tray's smallest size; every shape has a one-pixel dark
outline so it reads on light and dark panels alike. One palette and one cloud
shape are shared by all of them, which is why they are generated rather than
drawn one by one. Run it again after a change and commit the SVGs with it:

    python3 src/resources/make_pictures.py
"""

from pathlib import Path

OUT = Path(__file__).resolve().parent / "pictures"

# --- palette ---------------------------------------------------------------
SUN, SUN_EDGE = "#ffc61a", "#d9820b"
CLOUD, CLOUD_EDGE = "#ffffff", "#5c7089"
GREY, GREY_EDGE = "#c6cfd9", "#55657a"
DARK, DARK_EDGE = "#7d8a9b", "#39434f"
RAIN = "#1f74e0"
SNOW_EDGE = "#2a8ae6"
BOLT, BOLT_EDGE = "#ffd319", "#b06d00"
ICE, ICE_EDGE = "#d8f1ff", "#2f7fbf"
FOG = "#7a8797"


def svg(body, size=16, width=None, height=None):
    width = width or size
    height = height or size
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
        f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n{body}</svg>\n'
    )


# --- parts -----------------------------------------------------------------
def union(shapes, fill, edge, width=1.0):
    """Shapes drawn twice: widened in the edge colour, then filled on top, so
    that only the outer outline of their union shows."""
    outline = "".join(s.format(fill=edge, extra=f' stroke="{edge}" stroke-width="{2 * width}" stroke-linejoin="round"') for s in shapes)
    inner = "".join(s.format(fill=fill, extra="") for s in shapes)
    return f"<g>{outline}</g><g>{inner}</g>\n"


def cloud(fill=CLOUD, edge=CLOUD_EDGE, dx=0.0, dy=0.0, scale=1.0):
    # A flat-bottomed cloud, 12 wide and 8 high, its bottom on y = 13.
    def c(cx, cy, r):
        return f'<circle cx="{dx + cx * scale}" cy="{dy + cy * scale}" r="{r * scale}" fill="{{fill}}"{{extra}}/>'

    def rect(x, y, w, h):
        return (f'<rect x="{dx + x * scale}" y="{dy + y * scale}" width="{w * scale}" '
                f'height="{h * scale}" rx="{0.5 * scale}" fill="{{fill}}"{{extra}}/>')

    shapes = [c(5, 10, 3), c(9.5, 8.5, 3.5), c(12, 11, 2), rect(4.5, 10, 8, 3)]
    return union(shapes, fill, edge)


def high_cloud(fill=CLOUD, edge=CLOUD_EDGE):
    # The same cloud raised by three pixels to leave room for what falls from it.
    return cloud(fill, edge, dy=-3)


def sun(cx=8, cy=8, r=3.5, rays=True, ray_in=5.0, ray_out=7.3):
    parts = []
    if rays:
        import math
        for i in range(8):
            a = math.pi / 4 * i
            x1, y1 = cx + ray_in * math.cos(a), cy + ray_in * math.sin(a)
            x2, y2 = cx + ray_out * math.cos(a), cy + ray_out * math.sin(a)
            w = 2 if i % 2 == 0 else 1.6
            parts.append(f'<line x1="{x1:.2f}" y1="{y1:.2f}" x2="{x2:.2f}" y2="{y2:.2f}" '
                         f'stroke="{SUN_EDGE}" stroke-width="{w}" stroke-linecap="round"/>')
    parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{SUN}" stroke="{SUN_EDGE}" stroke-width="1"/>')
    return "".join(parts) + "\n"


def drop(x, y, length=2.5, width=1.4, colour=RAIN):
    # A slanted rain streak from (x, y) going down and to the left.
    return (f'<line x1="{x}" y1="{y}" x2="{x - length * 0.4:.2f}" y2="{y + length}" '
            f'stroke="{colour}" stroke-width="{width}" stroke-linecap="round"/>\n')


def dot(x, y, r=0.9, colour=RAIN):
    return f'<circle cx="{x}" cy="{y}" r="{r}" fill="{colour}"/>\n'


def flake(x, y):
    # A five-pixel asterisk centred on a pixel, so its strokes stay sharp at 16 px.
    d = (f"M{x - 2.5} {y}H{x + 2.5}M{x} {y - 2.5}V{y + 2.5}"
         f"M{x - 1.6} {y - 1.6}L{x + 1.6} {y + 1.6}M{x - 1.6} {y + 1.6}L{x + 1.6} {y - 1.6}")
    return f'<path d="{d}" stroke="{SNOW_EDGE}" stroke-width="1" stroke-linecap="butt" fill="none"/>\n'


def hail(x, y, r=1.3):
    return f'<circle cx="{x}" cy="{y}" r="{r}" fill="{ICE}" stroke="{ICE_EDGE}" stroke-width="1"/>\n'


def bolt(dx=0.0, dy=0.0):
    d = (f"M{8.5 + dx} {6 + dy}L{5.5 + dx} {11 + dy}L{8 + dx} {11 + dy}L{6.5 + dx} {15.5 + dy}"
         f"L{11 + dx} {9.5 + dy}L{8.5 + dx} {9.5 + dy}L{10.5 + dx} {6 + dy}Z")
    return f'<path d="{d}" fill="{BOLT}" stroke="{BOLT_EDGE}" stroke-width="1" stroke-linejoin="round"/>\n'


def peeking_sun():
    # A small sun in the top-right corner, behind a raised cloud.
    return sun(cx=11.5, cy=4.5, r=2.5, ray_in=3.7, ray_out=5.0)


# --- the condition pictures, by picture number -------------------------------
conditions = {}

# 0 clear sky
conditions[0] = sun()
# 1 mostly clear: the sun with a small cloud in front of its lower right
conditions[1] = sun(cx=7, cy=7, r=3.5, ray_in=5, ray_out=6.8) + cloud(dx=5.5, dy=6.5, scale=0.62)
# 2 partly cloudy: the sun half behind a cloud
conditions[2] = sun(cx=6, cy=6, r=3.5, ray_in=4.8, ray_out=6.3) + cloud(dx=1.2, dy=2, scale=0.9)
# 3 mostly cloudy: two clouds with a little of the sun peeping out
conditions[3] = (sun(cx=11.5, cy=4, r=2.5, ray_in=3.7, ray_out=5.0)
                 + cloud(GREY, GREY_EDGE, dx=-2, dy=-3.5, scale=0.85) + cloud(dx=0.5, dy=1.5, scale=0.95))
# 4 overcast: two grey clouds and no sun
conditions[4] = (cloud(GREY, GREY_EDGE, dx=-1, dy=-4, scale=0.9)
                 + cloud("#dfe4ea", GREY_EDGE, dx=0.5, dy=1.5, scale=0.95))
# 5 fog: a grey cloud fading into bands of mist
conditions[5] = (cloud(GREY, GREY_EDGE, dy=-4)
                 + "".join(f'<line x1="{a}" y1="{y}" x2="{b}" y2="{y}" stroke="{FOG}" '
                           f'stroke-width="1.6" stroke-linecap="round"/>'
                           for a, b, y in ((2, 13, 11), (4, 15, 13.5), (1, 11, 16 - 0.4)))
                 + "\n")
# 6 drizzle: a grey cloud with fine dots
conditions[6] = (high_cloud(GREY, GREY_EDGE)
                 + dot(5, 12.5) + dot(9, 12.5) + dot(13, 12.5) + dot(7, 15) + dot(11, 15))
# 7 rain: a grey cloud with streaks
conditions[7] = high_cloud(GREY, GREY_EDGE) + drop(6, 12) + drop(9.5, 12) + drop(13, 12)
# 8 snow showers: sun, cloud and flakes
conditions[8] = peeking_sun() + high_cloud() + flake(5.5, 13.5) + flake(11.5, 13.5)
# 9 heavy rain: a dark cloud with dense streaks
conditions[9] = (high_cloud(DARK, DARK_EDGE) + drop(4.5, 11.5, 3.5) + drop(7.5, 11.5, 3.5)
                 + drop(10.5, 11.5, 3.5) + drop(13.5, 11.5, 3.5))
# 10 rain showers: sun, cloud and streaks
conditions[10] = peeking_sun() + high_cloud() + drop(6, 12) + drop(10, 12)
# 11 light snow: a grey cloud with one flake
conditions[11] = high_cloud(GREY, GREY_EDGE) + flake(8.5, 13.5)
# 12 snow: a grey cloud with flakes
conditions[12] = high_cloud(GREY, GREY_EDGE) + flake(4.5, 13.5) + flake(11.5, 13.5)
# 13 heavy snow: a dark cloud with many flakes
conditions[13] = (high_cloud(DARK, DARK_EDGE) + flake(3.5, 12.5) + flake(8.5, 13.5)
                  + flake(13.5, 12.5))
# 14 hail: a grey cloud with ice stones
conditions[14] = high_cloud(GREY, GREY_EDGE) + hail(4.5, 12.8) + hail(8.5, 14.3) + hail(12.5, 12.8)
# 15 freezing rain: streaks falling onto ice
conditions[15] = (high_cloud(GREY, GREY_EDGE) + drop(6, 11.2, 2.2) + drop(10.5, 11.2, 2.2)
                  + f'<rect x="1.5" y="14.5" width="13" height="1" rx="0.5" fill="{ICE}" '
                    f'stroke="{ICE_EDGE}" stroke-width="1"/>\n')
# 16 sleet: rain and snow together
conditions[16] = high_cloud(GREY, GREY_EDGE) + drop(5, 12) + flake(9.5, 13.5) + drop(14, 12)
# 17 thunderstorm with rain
conditions[17] = high_cloud(DARK, DARK_EDGE) + drop(3.8, 11.5, 3) + drop(13.5, 11.5, 3) + bolt(0, 0)
# 18 thunderstorm
conditions[18] = high_cloud(DARK, DARK_EDGE) + bolt(0, 0)
# 19 thunderstorm with hail
conditions[19] = high_cloud(DARK, DARK_EDGE) + hail(3.5, 13) + hail(13, 13) + bolt(0, 0)


def busy():
    # An hourglass, sand running: the readings are being fetched.
    frame, glass, sand = "#6b4a26", "#eaf5ff", "#e8a317"
    return (
        f'<path d="M4.5 2.5H11.5C11.5 6 9 7 9 8C9 9 11.5 10 11.5 13.5H4.5C4.5 10 7 9 7 8C7 7 4.5 6 4.5 2.5Z" '
        f'fill="{glass}" stroke="#4f6b8a" stroke-width="1" stroke-linejoin="round"/>\n'
        f'<path d="M6 5H10C9.6 6.2 8.4 6.8 8 7.6C7.6 6.8 6.4 6.2 6 5Z" fill="{sand}"/>\n'
        f'<path d="M8 8.5V11.5" stroke="{sand}" stroke-width="1"/>\n'
        f'<path d="M5.6 12.5C6 11.2 7 10.6 8 10.6C9 10.6 10 11.2 10.4 12.5Z" fill="{sand}"/>\n'
        f'<rect x="3" y="1" width="10" height="2" rx="0.5" fill="{frame}"/>\n'
        f'<rect x="3" y="13" width="10" height="2" rx="0.5" fill="{frame}"/>\n'
    )


def unknown():
    # A pale cloud with a question mark: a reading the program has no picture for.
    q = (f'<path d="M6.6 7.4C6.6 5.9 7.6 5.2 8.7 5.2C9.9 5.2 10.8 6 10.8 7.1C10.8 8.6 9 8.6 9 10"'
         f' fill="none" stroke="#2b4f7e" stroke-width="1.6" stroke-linecap="round"/>'
         f'<circle cx="9" cy="12.1" r="0.95" fill="#2b4f7e"/>\n')
    return cloud("#eef1f5", "#8894a3", dy=1) + q


# --- the program's icon and toolbar pictures ----------------------------------
def program_icon():
    body = (
        '<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#4aa3f0"/><stop offset="1" stop-color="#1b5fb4"/>'
        '</linearGradient></defs>\n'
        '<rect x="0.5" y="0.5" width="15" height="15" rx="3" fill="url(#sky)" stroke="#144a8c" stroke-width="1"/>\n'
        # two faint parallels: the map under the weather
        '<path d="M1 12.5Q8 10.8 15 12.5" fill="none" stroke="#8fc6f5" stroke-width="0.7" stroke-opacity="0.8"/>\n'
        '<path d="M1 9.5Q8 7.8 15 9.5" fill="none" stroke="#8fc6f5" stroke-width="0.7" stroke-opacity="0.6"/>\n'
        + sun(cx=10.5, cy=5.5, r=2.6, ray_in=3.8, ray_out=5.0)
        + cloud(CLOUD, "#17508f", dx=0.3, dy=1.2, scale=0.8)
    )
    return body


def refresh_icon():
    # Two arrows chasing each other round a circle.
    colour, edge = "#2c9a48", "#17602b"
    arc1 = "M12.6 6.2A5 5 0 0 0 3.4 6.6"
    arc2 = "M3.4 9.8A5 5 0 0 0 12.6 9.4"
    head1 = "M14.6 3.4L14.2 8.2L9.8 6.6Z"
    head2 = "M1.4 12.6L1.8 7.8L6.2 9.4Z"
    parts = []
    for arc in (arc1, arc2):
        parts.append(f'<path d="{arc}" fill="none" stroke="{edge}" stroke-width="3.4" stroke-linecap="round"/>')
    for head in (head1, head2):
        parts.append(f'<path d="{head}" fill="{edge}" stroke="{edge}" stroke-width="1.4" stroke-linejoin="round"/>')
    for arc in (arc1, arc2):
        parts.append(f'<path d="{arc}" fill="none" stroke="{colour}" stroke-width="1.6" stroke-linecap="round"/>')
    for head in (head1, head2):
        parts.append(f'<path d="{head}" fill="{colour}"/>')
    return "".join(parts) + "\n"


def exit_icon():
    # An open door with an arrow leaving through it.
    return (
        '<rect x="1.5" y="1.5" width="8" height="13" fill="#f3ead9" stroke="#6b4a26" stroke-width="1"/>\n'
        '<path d="M1.5 1.5L6.5 3.5L6.5 15.5L1.5 14.5Z" fill="#b47a3c" stroke="#6b4a26" stroke-width="1" stroke-linejoin="round"/>\n'
        '<circle cx="5.3" cy="9" r="0.7" fill="#6b4a26"/>\n'
        '<path d="M8 8L12 8L12 5.2L15.4 8.5L12 11.8L12 9L8 9Z" fill="#d9342b" stroke="#8c1a14" '
        'stroke-width="1" stroke-linejoin="round"/>\n'
    )


# --- the about tab's pictures ----------------------------------------------------
def banner_logo():
    # 300 x 75: the program's sun and cloud with its name.
    return (
        '<defs><linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#e9f4ff"/><stop offset="1" stop-color="#bfdcf7"/></linearGradient>'
        '<linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#4aa3f0"/><stop offset="1" stop-color="#1b5fb4"/></linearGradient></defs>\n'
        '<rect x="0.5" y="0.5" width="299" height="74" rx="8" fill="url(#bg)" stroke="#7fa9d6" stroke-width="1"/>\n'
        '<rect x="8" y="8" width="59" height="59" rx="11" fill="url(#tile)" stroke="#144a8c" stroke-width="1.5"/>\n'
        '<path d="M9 54Q37.5 47 66 54" fill="none" stroke="#8fc6f5" stroke-width="1.6" stroke-opacity="0.8"/>\n'
        '<path d="M9 43Q37.5 36 66 43" fill="none" stroke="#8fc6f5" stroke-width="1.6" stroke-opacity="0.6"/>\n'
        f'<g transform="translate(8 8) scale(3.69)">{sun(cx=10.5, cy=5.5, r=2.6, ray_in=3.8, ray_out=5.0)}'
        f'{cloud(CLOUD, "#17508f", dx=0.3, dy=1.2, scale=0.8)}</g>\n'
        '<text x="84" y="47" font-family="DejaVu Sans, Liberation Sans, sans-serif" font-size="38" '
        'font-weight="bold" fill="#16457f">Lumora</text>\n'
        '<text x="86" y="64" font-family="DejaVu Sans, Liberation Sans, sans-serif" font-size="12" '
        'fill="#3d6796">Vavuduprogram</text>\n'
    )


def smooth_closed_path(points):
    """A closed curve through the points (Catmull-Rom turned into cubic Beziers)."""
    n = len(points)
    d = f"M{points[0][0]} {points[0][1]}"
    for i in range(n):
        p0, p1, p2, p3 = points[i - 1], points[i], points[(i + 1) % n], points[(i + 2) % n]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += f"C{c1[0]:.1f} {c1[1]:.1f} {c2[0]:.1f} {c2[1]:.1f} {p2[0]} {p2[1]}"
    return d + "Z"


def banner_map():
    # 468 x 60: a weather map strip, a land mass coloured warm to cold under
    # isobars and a few weather symbols, with the program's name.
    land = smooth_closed_path([(10, 31), (22, 13), (52, 7), (86, 12), (112, 6), (146, 5), (178, 10),
                               (210, 9), (236, 20), (246, 33), (232, 46), (200, 53), (160, 51),
                               (122, 55), (84, 53), (46, 54), (18, 46)])
    return "".join([
        '<defs><linearGradient id="sea" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#e9f4ff"/><stop offset="1" stop-color="#bfdcf7"/></linearGradient>'
        '<linearGradient id="heat" x1="0" y1="0" x2="1" y2="0">'
        '<stop offset="0" stop-color="#4f8fdd"/><stop offset="0.3" stop-color="#5cc0a0"/>'
        '<stop offset="0.55" stop-color="#ecd65a"/><stop offset="0.8" stop-color="#f29d48"/>'
        '<stop offset="1" stop-color="#de5a3c"/></linearGradient></defs>\n',
        '<rect x="0.5" y="0.5" width="467" height="59" rx="8" fill="url(#sea)" stroke="#7fa9d6" stroke-width="1"/>\n',
        f'<path d="{land}" fill="url(#heat)" stroke="#2d4a6b" stroke-width="1.4" stroke-linejoin="round"/>\n',
        # a river winding across the land
        '<path d="M118 6C124 18 112 26 120 38C126 46 118 50 122 55" fill="none" stroke="#2a6fc4" stroke-width="1.8"/>\n',
        # isobars sweeping over the map
        '<path d="M2 22C50 4 90 40 150 26C200 14 230 44 290 30" fill="none" stroke="#ffffff" '
        'stroke-width="1.4" stroke-opacity="0.85"/>\n',
        '<path d="M2 42C60 26 110 58 170 44C215 34 240 58 290 48" fill="none" stroke="#ffffff" '
        'stroke-width="1.4" stroke-opacity="0.85"/>\n',
        f'<g transform="translate(34 12) scale(1.6)">{conditions[0]}</g>\n',
        f'<g transform="translate(96 14) scale(1.6)">{conditions[2]}</g>\n',
        f'<g transform="translate(160 12) scale(1.6)">{conditions[7]}</g>\n',
        f'<g transform="translate(212 16) scale(1.4)">{conditions[18]}</g>\n',
        '<line x1="264" y1="10" x2="264" y2="50" stroke="#7fa9d6" stroke-width="1"/>\n',
        '<text x="278" y="30" font-family="DejaVu Sans, Liberation Sans, sans-serif" font-size="22" '
        'font-weight="bold" fill="#16457f">Lumora</text>\n',
        '<text x="279" y="48" font-family="DejaVu Sans, Liberation Sans, sans-serif" font-size="13" '
        'fill="#3d6796">Magyarország időjárása</text>\n',
    ])


def write(name, body, **kw):
    OUT.mkdir(exist_ok=True)
    (OUT / name).write_text(svg(body, **kw), encoding="utf-8")


def main():
    for index, body in conditions.items():
        write(f"condition-{index:02d}.svg", body)
    write("condition-20-busy.svg", busy())
    write("condition-unknown.svg", unknown())
    write("lumora.svg", program_icon())
    write("refresh.svg", refresh_icon())
    write("exit.svg", exit_icon())
    write("about-banner.svg", banner_logo(), width=300, height=75)
    write("about-maps.svg", banner_map(), width=468, height=60)


if __name__ == "__main__":
    main()
