#!/usr/bin/env python3
"""Writes ../varosok.ini, the city list shipped with the program, in Windows-1250.

Each town's pixel comes from its real longitude and latitude through the
program's pixel-to-degree projection (the same double arithmetic, in the same
order): the pixel whose shown coordinates lie nearest the real ones, since the
two directions of the projection are separate fits and the forward one would
show eastern towns up to 0.3 degrees too far west. The
coordinate string is "<rank> <ASCII name> XXX YYY": the two-digit rank is the
town's place in Hungarian alphabetical order, so the strings sort byte by
byte in the order the program lists the names, and the archive page still
gets a readable city. Run it again after editing TOWNS:

    python3 src/locations/tools/make_varosok.py
"""

import math
import os
import unicodedata

# name, longitude east, latitude north; in Hungarian alphabetical order (cs
# after c, gy after g, sz after s, ...). The locations test checks the order.
TOWNS = [
    ("Baja", 18.9547, 46.1803),
    ("Békéscsaba", 21.0906, 46.6796),
    ("Budapest", 19.0402, 47.4979),
    ("Cegléd", 19.7997, 47.1727),
    ("Debrecen", 21.6273, 47.5316),
    ("Dunaújváros", 18.9355, 46.9619),
    ("Eger", 20.3772, 47.9025),
    ("Érd", 18.9046, 47.3919),
    ("Esztergom", 18.7402, 47.7928),
    ("Gödöllő", 19.3552, 47.5966),
    ("Győr", 17.6504, 47.6875),
    ("Gyula", 21.2784, 46.6473),
    ("Hódmezővásárhely", 20.3300, 46.4181),
    ("Jászberény", 19.9111, 47.5000),
    ("Kaposvár", 17.7968, 46.3594),
    ("Kecskemét", 19.6897, 46.8964),
    ("Keszthely", 17.2480, 46.7654),
    ("Makó", 20.4809, 46.2219),
    ("Miskolc", 20.7784, 48.1035),
    ("Mosonmagyaróvár", 17.2687, 47.8737),
    ("Nagykanizsa", 16.9897, 46.4590),
    ("Nyíregyháza", 21.7244, 47.9495),
    ("Ózd", 20.2869, 48.2192),
    ("Paks", 18.8563, 46.6229),
    ("Pécs", 18.2323, 46.0727),
    ("Salgótarján", 19.7999, 48.0935),
    ("Siófok", 18.0580, 46.9041),
    ("Sopron", 16.5845, 47.6817),
    ("Szeged", 20.1414, 46.2530),
    ("Székesfehérvár", 18.4221, 47.1860),
    ("Szekszárd", 18.7062, 46.3474),
    ("Szolnok", 20.1825, 47.1621),
    ("Szombathely", 16.6218, 47.2307),
    ("Tatabánya", 18.4048, 47.5692),
    ("Tokaj", 21.4089, 48.1172),
    ("Vác", 19.1332, 47.7784),
    ("Veszprém", 17.9115, 47.0933),
    ("Zalaegerszeg", 16.8416, 46.8417),
]

# The order of the file's entries: the capital, the county seats, the rest.
FILE_ORDER_FIRST = [
    "Budapest", "Békéscsaba", "Debrecen", "Eger", "Győr", "Kaposvár", "Kecskemét",
    "Miskolc", "Nyíregyháza", "Pécs", "Salgótarján", "Szeged", "Szekszárd",
    "Székesfehérvár", "Szolnok", "Szombathely", "Tatabánya", "Veszprém", "Zalaegerszeg",
]


def forward_fit(degrees, linear, constant, quadratic):
    p = linear * degrees
    p = p + constant
    q = quadratic * degrees
    q = q * degrees
    return math.trunc(p - q)


def longitude_to_pixel_x(lon):
    return forward_fit(lon, 193.576, -2729.75, 1.44623)


def latitude_to_pixel_y(lat):
    return forward_fit(lat, 1174.14, -22435.1, 14.6614)


def backward_fit(pixel, linear, constant, quadratic, sign):
    p = linear * pixel
    p = constant + p if sign > 0 else constant - p
    q = quadratic * pixel
    q = q * pixel
    s = p + q if sign > 0 else p - q
    return math.floor(s * 10000) / 10000


def pixel_x_to_longitude(x):
    return backward_fit(x, 0.00676265, 16.0213, 0.0000000538643, 1)


def pixel_y_to_latitude(y):
    return backward_fit(y, 0.00384545, 48.587, 0.00000149362, -1)


def nearest_pixel(degrees, convert, size):
    return min(range(size), key=lambda p: abs(convert(p) - degrees))


def ascii_form(name):
    decomposed = unicodedata.normalize("NFKD", name)
    return "".join(c for c in decomposed if not unicodedata.combining(c))


def main():
    assert len(TOWNS) < 100, "the rank has two digits"
    coords = {}
    for rank, (name, lon, lat) in enumerate(TOWNS, start=1):
        x = nearest_pixel(lon, pixel_x_to_longitude, 840)
        y = nearest_pixel(lat, pixel_y_to_latitude, 612)
        assert 0 <= x <= 839 and 0 <= y <= 611, name
        coords[name] = f"{rank:02d} {ascii_form(name)} {x:03d} {y:03d}"

    names = FILE_ORDER_FIRST + [t[0] for t in TOWNS if t[0] not in FILE_ORDER_FIRST]
    assert sorted(names) == sorted(coords)
    lines = [
        "; A program városlistája: a VAROS szakasz a megjelenő nevet, a KOORD szakasz",
        "; a koordinátaszöveget adja; ennek utolsó hét karaktere a város képpontja a",
        "; 840 x 612-es térképen (\"XXX YYY\"). Windows-1250 kódolású.",
        "[OPTIONS]",
        f"VarosokSzama={len(names)}",
        "",
        "[VAROS]",
    ]
    lines += [f"{i}={name}" for i, name in enumerate(names)]
    lines += ["", "[KOORD]"]
    lines += [f"{i}={coords[name]}" for i, name in enumerate(names)]

    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "varosok.ini")
    with open(target, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("cp1250"))


if __name__ == "__main__":
    main()
