#!/usr/bin/env python3
"""Writes the sample databases in samples/ (run it from anywhere).

Each sample is a directory of data files in code page 437, the way the
register program stores them: every record starts with its number field
"R#:" number "·", every field ends with "·", the record ends with "«PG»"
on a line of its own, and every line ends with CR LF. Markup codes stand
between « and ».

    clean/     a sound database: nothing to report, no number unused
    damaged/   each kind of damage once or twice, a gap in the numbers,
               a record marked for deletion and one repeated number
    backups/   a sound database with QARBO000.DBK and QARBO001.DBK left over
    repeated/  several numbers repeated across files (KORVALD.DBL appears)

The output is fully determined by this script: running it again rewrites
the same bytes. Texts are written here in Unicode and encoded to code
page 437 (« 0xAE, » 0xAF, · 0xFA, and a no-break space U+00A0 is 0xFF).
"""

import os
import shutil
import sys

CRLF = "\r\n"
FIELD_END = "·"
RECORD_END = "«PG»" + CRLF

# The people in the register; each record below refers to one by key.
PEOPLE = {
    "hansen": ("Hansen", "Ingrid", "12 March 1874", "Bergen", "Domkirken", "Seamstress"),
    "dahl": ("Dahl", "Ole Petter", "3 June 1869", "Voss", "Vossestrand", "Farmer"),
    "larsen": ("Larsen", "Johan", "28 January 1871", "Trondheim", "Vor Frue", "Ship's carpenter"),
    "berg": ("Berg", "Anna Sofie", "9 October 1880", "Stavanger", "St. Petri", "Teacher"),
    "olsen": ("Olsen", "Karen Marie", "17 May 1877", "Drammen", "Bragernes", "Housemaid"),
    "moe": ("Moe", "Halvor", "1 August 1865", "Lillehammer", "Fåberg", "Blacksmith"),
    "nilsen": ("Nilsen", "Marta", "22 April 1883", "Narvik", "Ankenes", "Fishwife"),
    "strand": ("Strand", "Einar", "30 November 1872", "Ålesund", "Borgund", "Fisherman"),
    "haugen": ("Haugen", "Gudrun", "5 February 1879", "Hamar", "Vang", "Dairymaid"),
    "lie": ("Lie", "Torstein", "14 July 1868", "Kristiansand", "Oddernes", "Pilot"),
    "bakke": ("Bakke", "Sigrid", "19 September 1875", "Molde", "Molde", "Weaver"),
    "eide": ("Eide", "Nils", "7 December 1870", "Odda", "Ullensvang", "Miner"),
    "vik": ("Vik", "Ragnhild", "26 March 1882", "Naustdal", "Naustdal", "Cook"),
    "foss": ("Foss", "Anders", "11 May 1866", "Kongsberg", "Sandsvær", "Mine foreman"),
    "lund": ("Lund", "Elise", "2 January 1884", "Fredrikstad", "Glemmen", "Factory hand"),
    "aas": ("Aas", "Peder", "15 August 1878", "Skien", "Gjerpen", "Timber floater"),
}

NOTES = {
    "hansen": "«MDBO»Emigrated«MDNM» to Minnesota in 1893",
    "larsen": "Served on the «MDIT»Constance«MDNM» 1890-1896",
    "berg": "Certificate from «MDUL»Stord seminary«MDNM», 1901",
    "moe": "Smithy at Fåberg, sold 1912",
    "strand": "Lost at sea off Stad, 1911; see «MDBO»parish book«MDNM» p. 212",
    "lie": "Licensed pilot from 1894",
    "foss": "«MDBO»Widower«MDNM» from 1899",
    "aas": "Moved to Porsgrunn 1905",
}


def field_lines(key):
    surname, given, born, place, parish, occupation = PEOPLE[key]
    lines = [
        "Surname: " + surname,
        "Given names: " + given,
        "Born: " + born,
        "Place: " + place,
        "Parish: " + parish,
        "Occupation: " + occupation,
    ]
    if key in NOTES:
        lines.append("Notes: " + NOTES[key])
    return lines


def record(number, key):
    """A sound record: number field, one line per field, record end."""
    text = "R#:" + str(number) + FIELD_END + CRLF
    for line in field_lines(key):
        text += line + FIELD_END + CRLF
    return text + RECORD_END


def records(*pairs):
    return "".join(record(number, key) for number, key in pairs)


def clean():
    return {
        "QARBO000.DAT": records((1, "hansen"), (2, "dahl"), (3, "larsen"), (4, "berg"), (5, "olsen")),
        "QARBO001.DAT": records((6, "moe"), (7, "nilsen"), (8, "strand"), (9, "haugen"), (10, "lie")),
        "QARBO.DAT": records((11, "bakke"), (12, "eide")),
    }


def damaged():
    file0 = (
        record(1, "hansen")
        # A field line ended by LF alone.
        + "R#:2·" + CRLF
        + "Surname: Dahl·" + CRLF
        + "Given names: Ole Petter·\n"
        + "Born: 3 June 1869·" + CRLF
        + "Place: Voss·" + CRLF
        + RECORD_END
        # A tilde where a letter was lost.
        + "R#:3·" + CRLF
        + "Surname: Larsen·" + CRLF
        + "Given names: Johan·" + CRLF
        + "Place: Tr~ndheim·" + CRLF
        + RECORD_END
        # A line cut short: it ends in neither · nor «PG».
        + "R#:4·" + CRLF
        + "Surname: Berg·" + CRLF
        + "Born: 9 October 18" + CRLF
        + "Place: Stavanger·" + CRLF
        + RECORD_END
        # A no-break space (byte 0xFF) from another system.
        + "R#:5·" + CRLF
        + "Surname: Olsen·" + CRLF
        + "Given names: Karen\u00a0Marie·" + CRLF
        + "Place: Drammen·" + CRLF
        + RECORD_END
        # An emptied record, which is what marks it for deletion.
        + "R#:6·" + CRLF
        + RECORD_END
    )
    file1 = (
        # Number 7 is missing: a gap. A CR without its LF.
        "R#:8·" + CRLF
        + "Surname: Strand·" + CRLF
        + "Place: Ålesund·\r"
        + "Parish: Borgund·" + CRLF
        + RECORD_END
        # A colon straight before a markup code.
        + "R#:9·" + CRLF
        + "Surname: Haugen·" + CRLF
        + "Notes:«MDBO»Emigrated«MDNM» to Dakota in 1902·" + CRLF
        + RECORD_END
        # A markup code straight before a field end.
        + "R#:10·" + CRLF
        + "Surname: «MDBO»Lie«MDNM»·" + CRLF
        + "Place: Kristiansand·" + CRLF
        + RECORD_END
        # The record end of 11 is lost, so the number field of 12 stands
        # inside record 11.
        + "R#:11·" + CRLF
        + "Surname: Bakke·" + CRLF
        + "Place: Molde·" + CRLF
        + "R#:12·" + CRLF
        + "Surname: Eide·" + CRLF
        + "Place: Odda·" + CRLF
        + RECORD_END
        # A letter among the digits of a number field.
        + "R#:13x·" + CRLF
        + "Surname: Vik·" + CRLF
        + "Place: Naustdal·" + CRLF
        + RECORD_END
        # A number beyond the largest record number.
        + "R#:40000·" + CRLF
        + "Surname: Foss·" + CRLF
        + "Place: Kongsberg·" + CRLF
        + RECORD_END
        + record(14, "lund")
    )
    file2 = (
        record(15, "aas")
        # Number 3 again, for another person.
        + record(3, "moe")
        + record(16, "nilsen")
    )
    return {"QARBO000.DAT": file0, "QARBO001.DAT": file1, "QARBO.DAT": file2}


def backups():
    return {
        "QARBO000.DAT": records((1, "hansen"), (2, "dahl"), (3, "larsen"), (4, "berg")),
        "QARBO001.DAT": records((5, "olsen"), (6, "moe"), (7, "nilsen")),
        "QARBO.DAT": records((8, "strand")),
        # What the files held before the last change.
        "QARBO000.DBK": records((1, "hansen"), (2, "dahl"), (3, "larsen")),
        "QARBO001.DBK": records((5, "olsen"), (6, "moe")),
    }


def repeated():
    return {
        "QARBO000.DAT": records((1, "hansen"), (2, "dahl"), (3, "larsen"), (4, "berg"), (5, "olsen")),
        # 2 and 3 again, one after the other.
        "QARBO001.DAT": records((6, "moe"), (2, "strand"), (3, "haugen"), (7, "lie")),
        # 5 again, and 3 a third time as the very last record.
        "QARBO.DAT": records((8, "bakke"), (9, "eide"), (5, "vik"), (3, "foss")),
    }


SAMPLES = {"clean": clean, "damaged": damaged, "backups": backups, "repeated": repeated}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, build in SAMPLES.items():
        directory = os.path.join(here, name)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        for file_name, text in build().items():
            with open(os.path.join(directory, file_name), "wb") as out:
                out.write(text.encode("cp437"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
