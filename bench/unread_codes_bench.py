"""Unread codes benchmark: what a text costs the module when half its bytes
are codes its set reads no character from (each read as its escape,
U+DC80..U+DCFF), beside a readable text of the same length, in the same run.

For every set with such a code (found by asking the server, on a connection
of the set: the first byte from 0x80 that the module reads as its escape
between two letters, else the first code of two bytes, a byte from 0x81
and 0xA1, it reads as two escapes), a text BLOB of the set holding SIZE
(800,000) bytes, "a" and that code taking turns, and one of "a" and as
many "b" as the code has bytes taking turns (the same length in bytes and
characters): fetched by execute() and fetchone() on a connection of the
set, and the str read written back by one INSERT into a text BLOB of the
set (the transaction rolled back). Each figure is the processor time of
the fetch or the INSERT alone (the median of REPEAT runs, each in a new
process, the lines taking turns); the ratio is the unread text's over the
readable text's. The line "NONE" is a connection of set NONE reading a
BLOB of set NONE whose every other byte is 0xFF (no UTF-8).

With --callgrind UNITS the instructions a unit ("a" and the code, or the
readable letters) of a text stored, fetched and written back in one process
(callgrind, the whole process): the growth from none to UNITS units and from
UNITS to 4 x UNITS, for the readable text and the unread codes; a cost
linear in the length keeps the two alike, a quadratic one makes the second
grow with UNITS.

With --callgrind, for each set of several bytes a code, the same of a text
of "a" and each of up to DIFFERENT (256) different pairs of bytes the
module reads as two escapes in turn (from 0x81 0xA1 on): a code met again
further on, not one repeated.

With --reference BUILD the unread text is fetched and written with that
build's module too (this build's stand-in), beside it: the build before a
change against this one, say. A quadratic reading shows there: twice the
size, four times the time.

Run by hand, never by the tests:

    python3 bench/unread_codes_bench.py [build directory] [--size BYTES] [--repeat N]
                                        [--sets SET,SET] [--callgrind UNITS]
                                        [--reference BUILD]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
# The sets the server names, whose unread codes are looked for; NONE apart.
SETS = ("ASCII", "SJIS_0208", "EUCJ_0208", "DOS737", "DOS437", "DOS850", "DOS865", "DOS860",
        "DOS863", "DOS775", "DOS858", "DOS862", "DOS864", "ISO8859_1", "ISO8859_2",
        "ISO8859_3", "ISO8859_4", "ISO8859_5", "ISO8859_6", "ISO8859_7", "ISO8859_8",
        "ISO8859_9", "ISO8859_13", "KSC_5601", "DOS852", "DOS857", "DOS861", "DOS866",
        "DOS869", "CYRL", "WIN1250", "WIN1251", "WIN1252", "WIN1253", "WIN1254", "BIG_5",
        "GB_2312", "WIN1255", "WIN1256", "WIN1257", "KOI8R", "KOI8U", "WIN1258", "TIS620",
        "GBK", "CP943C", "GB18030")
READABLE, UNREAD = 1, 2
# The different codes of a text of them (--callgrind), in the sets of
# several bytes a code.
DIFFERENT = 256
MULTIBYTE = ("SJIS_0208", "EUCJ_0208", "KSC_5601", "BIG_5", "GB_2312", "GBK", "GB18030",
             "CP943C")
# The sets named by --sets.
CHOSEN = []


def connect(interbase, opts, charset):
    con = benchlib.connect_module(interbase, opts.build, opts.database, charset)
    con.autocommit = False
    return con


def table(charset):
    return "U_" + charset


def unread_code(interbase, con, insert, charset):
    """The first byte from 0x80 that the module reads as its escape between
    two letters on a connection of the set; else the first code of two
    bytes (a byte from 0x81 and 0xA1) it reads as two escapes, in a set of
    two-byte codes that reads every single byte there; or None."""
    cur = con.cursor()

    def read(stored):
        try:
            cur.execute(insert, (0, stored))
            cur.execute("SELECT B FROM %s WHERE K = 0" % table(charset))
            return cur.fetchone()[0]
        except interbase.Error:
            # Bytes the set's conversion refuses.
            return None
        finally:
            con.rollback()

    for byte in range(0x80, 0x100):
        if read(b"a" + bytes([byte]) + b"a") == "a" + chr(0xDC00 + byte) + "a":
            return bytes([byte])
    for lead in range(0x81, 0xFF):
        code = bytes([lead, 0xA1])
        if read(b"a" + code + b"a") == "a" + "".join(chr(0xDC00 + b) for b in code) + "a":
            return code
    return None


def different_codes(interbase, con, insert, charset):
    """Up to DIFFERENT pairs of bytes that the module reads as two escapes
    between two letters, from 0x81 0xA1 on (trail bytes from 0xA1)."""
    cur = con.cursor()
    codes = []
    for lead in range(0x81, 0xFF):
        for trail in range(0xA1, 0xFF):
            candidate = bytes([lead, trail])
            try:
                cur.execute(insert, (0, b"a" + candidate + b"a"))
                cur.execute("SELECT B FROM %s WHERE K = 0" % table(charset))
                got = cur.fetchone()[0]
            except interbase.Error:
                got = None
            finally:
                con.rollback()
            if got == "a" + "".join(chr(0xDC00 + b) for b in candidate) + "a":
                codes.append(candidate.hex())
                if len(codes) == DIFFERENT:
                    return codes
    return codes


def work_fill(opts, args):
    """Each set's table and its two texts; the sets found, with their
    codes, reported."""
    interbase = benchlib.import_module(opts.build)
    size, found, different = args["size"], {}, {}
    for charset in args["sets"]:
        con = connect(interbase, opts, charset)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (K INTEGER, B BLOB SUB_TYPE TEXT CHARACTER SET %s)"
                    % (table(charset), charset))
        con.commit()
        insert = ("INSERT INTO %s VALUES (?, CAST(? AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS))"
                  % table(charset))
        if charset == "NONE":
            code = b"\xff"
        else:
            code = unread_code(interbase, con, insert, charset)
        if code is not None:
            units = size // (1 + len(code))
            cur.execute(insert, (READABLE, (b"a" + b"b" * len(code)) * units + b"a"))
            cur.execute(insert, (UNREAD, (b"a" + code) * units + b"a"))
            con.commit()
            found[charset] = code.hex().upper()
            if charset in MULTIBYTE and args.get("different"):
                different[charset] = different_codes(interbase, con, insert, charset)
        con.close()
    benchlib.report(found=found, different=different)


def work_text(opts, args):
    """The fetch of one text, or its writing back (timed alone)."""
    interbase = benchlib.import_module(opts.build, args.get("module"))
    charset = args["charset"]
    con = connect(interbase, opts, charset)
    cur = con.cursor()
    select = "SELECT B FROM %s WHERE K = %d" % (table(charset), args["key"])
    if args["write"]:
        cur.execute(select)
        text = cur.fetchone()[0]
        # A connection in the set writes no escape (it is not told the
        # column): the text goes back through one of set NONE, in the
        # column's own set and codec.
        writer = connect(interbase, opts, "NONE")
        with benchlib.Clock() as clock:
            writer.cursor().execute("INSERT INTO %s VALUES (0, ?)" % table(charset), (text,))
        writer.rollback()
        writer.close()
    else:
        with benchlib.Clock() as clock:
            cur.execute(select)
            text = cur.fetchone()[0]
    escapes = sum(1 for c in text if "\udc80" <= c <= "\udcff")
    con.close()
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, characters=len(text), escapes=escapes)


def work_counted(opts, args):
    """A text of UNITS units (of the set's unread code, or readable) stored,
    fetched and written back, for callgrind to count: the whole process."""
    interbase = benchlib.import_module(opts.build, args.get("module"))
    charset, code = args["charset"], bytes.fromhex(args["code"])
    con = connect(interbase, opts, charset)
    cur = con.cursor()
    unit = b"a" + (code if args["unread"] else b"b" * len(code))
    stored = unit * args["units"] + b"a"
    if args.get("different"):
        codes = [bytes.fromhex(c) for c in args["different"]]
        stored = b"".join(b"a" + codes[i % len(codes)] for i in range(args["units"])) + b"a"
    cur.execute("INSERT INTO %s VALUES (0, CAST(? AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS))"
                % table(charset), (stored,))
    cur.execute("SELECT B FROM %s WHERE K = 0" % table(charset))
    text = cur.fetchone()[0]
    writer = connect(interbase, opts, "NONE")
    writer.cursor().execute("INSERT INTO %s VALUES (-1, ?)" % table(charset), (text,))
    writer.rollback()
    writer.close()
    con.rollback()
    con.close()
    benchlib.report(characters=len(text))


WORKERS = {"fill": work_fill, "text": work_text, "counted": work_counted}


def conduct(opts):
    sets = CHOSEN or list(SETS) + ["NONE"]
    print("Unread codes benchmark: %d bytes a text; %s" % (opts.size, benchlib.machine_note()))
    with benchlib.Scratch(opts.build) as scratch:
        database = scratch.create_database("unread_codes_bench")
        filled = scratch.run(SCRIPT, "fill", database=database, sets=sets, size=opts.size,
                             different=bool(opts.callgrind))
        if filled is None:
            return
        found = filled["found"]
        print("   sets without a code read as escapes: %s"
              % (", ".join(s for s in sets if s not in found) or "none"))
        print()
        print("== processor seconds (median of %d): the readable text, the unread codes' and "
              "their ratio" % opts.repeat)
        heading = "   %-10s %6s %9s %9s %7s %9s %9s %7s" % (
            "set", "code", "fetch", "unread", "ratio", "write", "unread", "ratio")
        if opts.reference:
            heading += " %11s %11s" % ("ref. fetch", "ref. write")
        print(heading)
        reference = os.path.abspath(opts.reference) if opts.reference else None
        for charset, code in found.items():
            readers = []
            for write in (False, True):
                case = dict(database=database, charset=charset, write=write)
                readers.append(benchlib.Reader("", "text", 1, key=READABLE, **case))
                readers.append(benchlib.Reader("", "text", 1, key=UNREAD, **case))
                if reference:
                    readers.append(benchlib.Reader("", "text", 1, key=UNREAD, module=reference,
                                                   **case))
            answers = benchlib.interleave(scratch, SCRIPT, readers, opts.repeat)
            cpu = [benchlib.median_of(got, "cpu") for got in answers]
            if None in cpu:
                print("   %-10s failed" % charset)
                continue
            step = 3 if reference else 2
            fetch, write = cpu[:step], cpu[step:]

            def ratio(unread, readable):
                return "%7.1f" % (unread / readable) if readable > 0 else "%7s" % "-"

            line = "   %-10s %6s %9.4f %9.4f %s %9.4f %9.4f %s" % (
                charset, code, fetch[0], fetch[1], ratio(fetch[1], fetch[0]), write[0],
                write[1], ratio(write[1], write[0]))
            if reference:
                line += " %11.4f %11.4f" % (fetch[2], write[2])
            print(line)
            sys.stdout.flush()
        if opts.callgrind:
            counted(scratch, database, found, opts.callgrind, reference, filled["different"])


def counted(scratch, database, found, units, reference, different):
    """Instructions a unit (callgrind, the whole process) of a text stored,
    fetched and written back: the growth from none to UNITS units and from
    UNITS to 4 x UNITS, which a cost linear in the length keeps alike; then,
    for a set of several bytes a code, of a text of DIFFERENT codes in
    turn."""
    print()
    print("== instructions a unit (callgrind, whole process): stored, fetched and written back; "
          "the growth from 0 to %d units and from %d to %d" % (units, units, 4 * units))
    heading = "   %-10s %6s %11s %11s %11s %11s" % ("set", "code", "readable", "4x", "unread",
                                                  "4x")
    if reference:
        heading += " %11s %11s" % ("ref. unread", "4x")
    print(heading)
    modules = [None] + ([reference] if reference else [])
    for charset, code in found.items():
        figures = []
        for module, unread in [(None, False)] + [(m, True) for m in modules]:
            counts = [benchlib.instructions(scratch, SCRIPT, "counted", database=database,
                                            charset=charset, code=code, unread=unread,
                                            units=n, module=module)
                      for n in (0, units, 4 * units)]
            if None in counts:
                return
            figures += [(counts[1] - counts[0]) / units,
                        (counts[2] - counts[1]) / (3.0 * units)]
        print("   %-10s %6s" % (charset, code) + "".join(" %11.0f" % f for f in figures))
        sys.stdout.flush()
    if not any(different.values()):
        return
    print()
    print("== the same, units of \"a\" and each of up to %d different codes in turn"
          % DIFFERENT)
    heading = "   %-10s %6s %11s %11s" % ("set", "codes", "unread", "4x")
    if reference:
        heading += " %11s %11s" % ("ref. unread", "4x")
    print(heading)
    for charset, codes in different.items():
        if not codes:
            continue
        figures = []
        for module in modules:
            counts = [benchlib.instructions(scratch, SCRIPT, "counted", database=database,
                                            charset=charset, code=found[charset], unread=True,
                                            units=n, module=module, different=codes)
                      for n in (0, units, 4 * units)]
            if None in counts:
                return
            figures += [(counts[1] - counts[0]) / units,
                        (counts[2] - counts[1]) / (3.0 * units)]
        print("   %-10s %6d" % (charset, len(codes)) + "".join(" %11.0f" % f for f in figures))
        sys.stdout.flush()


if __name__ == "__main__":
    CHOSEN.extend(benchlib.take_list_option("sets"))
    benchlib.main(__doc__, {"size": 800000, "callgrind": 0}, benchlib.with_database(WORKERS), conduct)
