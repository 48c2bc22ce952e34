#!/usr/bin/env python3
"""Writes the seed inputs of korvald_fuzz into fuzz/corpus/.

Each seed is one fuzz input: a flags byte, a 16-bit little-endian length
for every present data file but the last, then the files' bytes (see
fuzz_input.h). Data is written in a readable notation: « » · ÿ
stand for the bytes 0xAE 0xAF 0xFA 0xFF.

Run from anywhere: python3 fuzz/make_corpus.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

F000, F001, FUNNUMBERED = 1, 2, 4
SKIP_255, BACKUP, NEAR_MISS = 8, 16, 32
BLOCK = 4096

ROLES = {"«": 0xAE, "»": 0xAF, "·": 0xFA, "ÿ": 0xFF}


def b(text):
    """Readable notation to bytes."""
    out = bytearray()
    for ch in text:
        out.append(ROLES[ch] if ch in ROLES else ord(ch))
    return bytes(out)


def record(number, *lines):
    """A well-formed record: its number field, field lines, the record end."""
    text = "R#:%s·\r\n" % number
    for line in lines:
        text += line + "·\r\n"
    return b(text + "«PG»\r\n")


def seed(files, flags=0):
    """files: list of (file bit, bytes) in scan order."""
    present = 0
    for bit, _ in files:
        present |= bit
    out = bytearray([present | flags])
    for _, data in files[:-1]:
        out += struct.pack("<H", len(data))
    for _, data in files:
        out += data
    return bytes(out)


# What the last two bytes of an input choose, by its length modulo 4
# (fuzz_input.h).
FAULT, START, SMALL_INDEX = 1, 2, 3
# Fault kinds (byte -2, bits 0-2), errors (bits 3-4) and the rest.
OPEN, READ, WRITE, CLOSE, CREATE, CHDIR, HOLD_START, CHANGE = range(8)
EIO, EACCES, EMFILE, ENOSPC = (e << 3 for e in range(4))
AND_LATER, SHORT_WRITE = 0x40, 0x80
# A change (byte -1): file in bits 0-1, what it becomes in bits 2-3, when
# in bits 4-7 (modulo 5).
HALF, DOUBLED, OTHER_FILE, TURNED = (h << 2 for h in range(4))
REPLACED_BEFORE, REWRITTEN_BEFORE, REPLACED_AFTER_OPEN, REWRITTEN_IN_SCAN, REWRITTEN_UNSEEN = (
    w << 4 for w in range(5))
# A start (byte -1): the directory argument in bits 0-1, then one bit each.
NAMED, WITH_SLASH, NO_ARGUMENT, ABSENT = range(4)
TERMINAL, FAILURE_CONSOLE, PROGRESS, OLD_OUTPUTS, LOCK_HELD, LINK = (0x04, 0x08, 0x10, 0x20, 0x40,
                                                                     0x80)
# Names beyond the series (byte -2 of a start).
BEYOND_003, BEYOND_005, BEYOND_007, BEYOND_008, BEYOND_010, BEYOND_012, BEYOND_999 = (
    1 << i for i in range(7))
BACKUP_BEYOND = 0x80


def with_trailer(data, remainder, second_last, last, filler=b"x"):
    """An input `data` whose last two bytes become the trailer its length
    chooses: the last file is padded so the length is `remainder` modulo 4."""
    data += filler * ((remainder - 2 - len(data)) % 4)
    out = data + bytes([second_last, last])
    assert len(out) % 4 == remainder
    return out


def pad_to(data, size, filler="x"):
    """Data followed by one unfinished text line that reaches `size` bytes."""
    assert len(data) <= size
    return data + b(filler) * (size - len(data))


def straddling_record_end():
    # «PG» CR LF at bytes 4092..4097 (0-based): the CR is the first byte of
    # block 2 and looks back into block 1, and the next record's "R" looks
    # back six bytes across the boundary.
    filler = BLOCK + 2 - len(b("R#:1·\r\n·\r\n«PG»\r\n"))
    prefix = b("R#:1·\r\n" + "x" * filler + "·\r\n«PG»\r\n")
    assert len(prefix) == BLOCK + 2
    return prefix + b("R#:2·\r\nSecond·«PG»\r\n")


def digits_across_boundary():
    # R#:12345· with its "R" at byte 4090: the digits run from block 1 into
    # block 2.
    filler = BLOCK - 6 - len(b("R#:3·\r\n·\r\n«PG»\r\n"))
    prefix = b("R#:3·\r\n" + "y" * filler + "·\r\n«PG»\r\n")
    assert len(prefix) == BLOCK - 6
    return prefix + b("R#:12345·\r\n«PG»\r\n")


SEEDS = {
    "clean_one_file": seed([(F000, record(1, "Smith, John", "Oslo") + record(2, "Berg, Ada")
                             + record(3, "Lund, Per", "Bergen", "Tel 5551234"))]),
    "clean_three_files": seed([
        (F000, record(10, "Alpha") + record(11, "Beta")),
        (F001, record(12, "Gamma") + record(13, "Delta")),
        (FUNNUMBERED, record(14, "Epsilon")),
    ]),
    "line_end_damage": seed([(F000, b("\nR#:1·\r\nNo field end\r\nLone CR·\rLone LF·\n")
                              + record(2, "Fine") + b("Ends in CR·\r"))]),
    "field_damage": seed([(F000, record(1, "A") + b(
        "R#:·\r\n«PG»\r\nR#:4x2·\r\n«PG»\r\nR#:42\r\n«PG»\r\nR#:32768·\r\n«PG»\r\n"
        "R#:0·\r\n«PG»\r\nR#:000042·\r\n«PG»\r\nR#:1234567·\r\n«PG»\r\nR#:32767·\r\n«PG»\r\n"
        "R#:77"))]),
    "odd_spot": seed([(F000, b("Title R#:5· on the first line·\r\n") + record(6, "Text R#:7· here")
                       + b("xR#:8·\r\n«PG»\r\n"))]),
    "brackets_tilde_255": seed([(F000, record(1, "Note: «BO»bold«BN»·", "Code«BO»·",
                                              "Tilde ~ here", "Byte ÿ here"))]),
    "brackets_tilde_255_skipped": seed([(F000, record(1, "Note:«x»", "ÿÿ", "R#:2ÿ"))], SKIP_255),
    "near_miss_option": seed([(F000, record(1, "Byte ÿ"))], NEAR_MISS),
    "repeat_across_files": seed([
        (F000, record(7, "First seven") + record(8, "Eight")),
        (F001, record(9, "Nine")),
        (FUNNUMBERED, record(10, "Ten") + record(7, "Second seven")),
    ]),
    "repeat_in_last_record": seed([
        (F000, record(1, "One") + record(2, "Two, first")),
        (F001, b("Before any field·\r\n") + record(2, "Two, again") + record(3, "Three")),
    ]),
    "deletion_gaps": seed([
        # CR 15 bytes after the R (marked), 17 (marked), 18 (not marked).
        (F000, b("R#:12345·\r\n«PG»\r\n") + b("R#:2·\r\n123456«PG»\r\n")
         + b("R#:3·\r\n1234567«PG»\r\n")),
        # A record end before this file's first field marks nothing.
        (F001, b("«PG»\r\n") + record(4, "Four")),
    ]),
    "block_straddles": seed([(F000, straddling_record_end()), (F001, digits_across_boundary())]),
    "harvest_over_buffer": seed([
        (F000, record(5, "A" * 600) + record(6, "x") + record(5, "B" * 600)),
        (FUNNUMBERED, record(5, "C" * 300)),
    ]),
    "backup_without_data": seed([(FUNNUMBERED, record(1, "Never scanned"))], BACKUP),
    "backup_with_data": seed([(F000, record(1, "One") + record(1, "One again"))], BACKUP),
    "only_second_file": seed([(F001, record(1, "Hidden"))]),
    "empty_file": seed([(F000, b("")), (FUNNUMBERED, record(1, "After empty"))]),
    "count_saturates": seed([(F000, b("").join(record(9, "n") for _ in range(130)))]),
    "exact_block_sizes": seed([
        (F000, pad_to(record(1, "Full"), BLOCK)),
        (F001, pad_to(record(2, "Two blocks"), 2 * BLOCK - 2) + b("\r\n")),
    ]),
    "range_extremes": seed([(F000, record(32767, "Top") + record(1, "Bottom"))]),
    # A field in the first half of a block whose digits reach into the next
    # block before it is due to be read.
    "zero_run_into_next_block": seed([(F000, record(4, "x") + b("R#:" + "0" * 3000 + "8·\r\n«PG»\r\n")
                                       + record(8, "Again"))]),
    # A field at the file's start whose leading zeros run on to the block
    # after next: the field end is byte 8192, the first of block 3. The
    # whole digit run counts, so this is record 7.
    "digits_past_next_block": seed([(F000, b("R#:" + "0" * 8188 + "7·"))]),
}


def held_digits():
    # A repeated number whose field begins in block 1 and whose significant
    # digits stand in block 3, beyond the two blocks the window holds: the
    # harvest holds the field back, then makes its bytes again.
    lead = record(123, "First")
    zeros = 2 * BLOCK + 4 - len(lead) - 3
    return lead + b("R#:" + "0" * zeros + "123·\r\nAgain·\r\n«PG»\r\n")


def held_too_large():
    # The same for a field too large while harvesting is on: its bytes are
    # read again from the data file.
    lead = record(5, "A") + record(5, "B")
    zeros = 2 * BLOCK + 4 - len(lead) - 3
    return lead + b("R#:" + "0" * zeros + "99999·\r\n«PG»\r\n") + record(5, "C")


REPEATS = record(7, "Seven") + record(8, "Eight") + record(7, "Seven again")

SEEDS.update({
    "held_field_digits_given_back": seed([(F000, held_digits())]),
    "held_too_large_field_read_again": seed([(F000, held_too_large())]),
    # More fields too large than the field index keeps digits for (4096):
    # the file is walked again in the harvest.
    "too_large_fields_overflow_the_index": seed([(F000, record(1, "One") + record(1, "Again")
                                                  + b("R#:40000·«PG»\r\n") * 4100)]),
    # Starts: how the directory is named, and what else it holds.
    "no_directory_argument": with_trailer(seed([(F000, REPEATS)]), START, 0, NO_ARGUMENT),
    "directory_with_slash_terminal": with_trailer(seed([(F000, REPEATS)]), START, 0,
                                                  WITH_SLASH | TERMINAL),
    "absent_directory": with_trailer(seed([(F000, REPEATS)]), START, 0, ABSENT),
    "option_word_as_directory": with_trailer(seed([(F000, REPEATS)], SKIP_255), START, 0, ABSENT),
    "progress_on_terminal": with_trailer(seed([(F000, REPEATS)]), START, 0, PROGRESS | TERMINAL),
    "progress_on_plain_console": with_trailer(seed([(F000, REPEATS)]), START, 0, PROGRESS),
    "earlier_outputs_kept": with_trailer(seed([(F000, record(1, "One"))]), START, 0, OLD_OUTPUTS),
    "earlier_outputs_replaced": with_trailer(seed([(F000, REPEATS)]), START, 0, OLD_OUTPUTS),
    "directory_locked_by_another": with_trailer(seed([(F000, REPEATS)]), START, 0,
                                                LOCK_HELD | FAILURE_CONSOLE),
    "directory_lock_fails": with_trailer(seed([(F000, REPEATS + b("xxxx"))]), START, 0,
                                         LOCK_HELD | FAILURE_CONSOLE),
    "unnumbered_links_to_report": with_trailer(
        seed([(F000, REPEATS), (FUNNUMBERED, b("linked"))]), START, 0, LINK),
    "unnumbered_links_to_earlier_duplicates": with_trailer(
        seed([(F000, record(1, "One")), (FUNNUMBERED, b("linked"))]), START, 0, LINK | OLD_OUTPUTS),
    "names_beyond_listed_one_by_one": with_trailer(seed([(F000, REPEATS)]), START,
                                                   BEYOND_003 | BEYOND_007 | BEYOND_008, NAMED),
    "names_beyond_counted": with_trailer(seed([(F000, record(1, "One")), (F001, record(2, "Two"))]),
                                         START, 0x7F, NAMED),
    "backup_beyond_and_other_case": with_trailer(seed([(F001, record(1, "One"))], BACKUP), START,
                                                 BACKUP_BEYOND | BEYOND_005, NAMED),
    # Faults under data: the kind, the error, which one.
    "fault_out_of_handles_at_first_open": with_trailer(seed([(F000, REPEATS)]), FAULT,
                                                       OPEN | EMFILE, 0),
    "fault_first_data_file_unreadable": with_trailer(seed([(F000, REPEATS)]), FAULT,
                                                     OPEN | EACCES, 1),
    # The first read of a file fails: the window reads block by block; when
    # that fails too, the run stops with the report's lines so far written.
    "fault_first_read_fails": with_trailer(seed([(F000, REPEATS)]), FAULT, READ | EIO, 0),
    "fault_reads_fail_from_first_on": with_trailer(seed([(F000, REPEATS)]), FAULT,
                                                   READ | EIO | AND_LATER, 0),
    "fault_short_write": with_trailer(seed([(F000, REPEATS)]), FAULT, WRITE | SHORT_WRITE, 0),
    "fault_disk_full_on_duplicates": with_trailer(seed([(F000, REPEATS)]), FAULT, WRITE | ENOSPC, 1),
    "fault_start_not_held": with_trailer(seed([(F000, REPEATS)]), FAULT, HOLD_START, 0),
    "fault_data_path_not_named": with_trailer(seed([(F000, REPEATS)]), FAULT, HOLD_START, 1),
    "fault_return_without_outputs": with_trailer(seed([(F001, record(1, "One"))]), FAULT, CHDIR, 1),
    "fault_close_report": with_trailer(seed([(F000, REPEATS)]), FAULT, CLOSE, 1),
    "fault_close_duplicates": with_trailer(seed([(F000, REPEATS)]), FAULT, CLOSE | ENOSPC, 3),
    "fault_directory_not_entered": with_trailer(seed([(F000, REPEATS)]), FAULT, CHDIR | EACCES, 0),
    # A data file changed between the passes, or while the scan reads it.
    "changed_replaced_before_harvest": with_trailer(
        seed([(F000, REPEATS), (F001, record(9, "Nine") + record(7, "Seven, third"))]), FAULT,
        CHANGE, 1 | OTHER_FILE | REPLACED_BEFORE),
    "changed_rewritten_same_size": with_trailer(seed([(F000, REPEATS)]), FAULT, CHANGE,
                                                TURNED | REWRITTEN_BEFORE),
    "changed_cut_after_harvest_open": with_trailer(seed([(F000, REPEATS)]), FAULT, CHANGE,
                                                   HALF | REPLACED_AFTER_OPEN),
    "changed_while_scanned": with_trailer(seed([(F000, REPEATS)]), FAULT, CHANGE,
                                          DOUBLED | REWRITTEN_IN_SCAN),
    "changed_unseen_same_size": with_trailer(seed([(F000, REPEATS)]), FAULT, CHANGE,
                                             REWRITTEN_UNSEEN),
    "changed_cut_while_scanned": with_trailer(seed([(F000, REPEATS)]), FAULT, CHANGE,
                                              HALF | REWRITTEN_IN_SCAN),
})


KERNELS = ["portable", "sse2", "avx2", "avx512"]


def with_kernel(data, kernel):
    """`data` with the whole run's stop-byte kernel chosen: the kernel-th of
    fuzz_input.h's list (the byte loop, SSE2, AVX2, AVX-512BW), which an
    input names as the (bits - 1 + length)-th. Bits 6-7 give three of the
    four at one length: for the fourth, two bytes more. The length is made
    even first, so its remainder by 4 is 0 or 2, which choose nothing
    else."""
    if len(data) % 2 == 1:
        data = data + b"\0"
    while (kernel - len(data)) % len(KERNELS) > 2:
        data = data + b"\0\0"
    bits = (kernel - len(data)) % len(KERNELS) + 1
    return bytes([data[0] | bits << 6]) + data[1:]


for kernel, name in enumerate(KERNELS):
    SEEDS["kernel_%s_whole_run" % name] = with_kernel(SEEDS["brackets_tilde_255"], kernel)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
    print("wrote %d seeds into %s" % (len(SEEDS), CORPUS))


if __name__ == "__main__":
    main()
