"""Short text benchmark: the instructions a short text costs to fetch and to
write in each set, beside the same text in a UTF8 column, in the same run.

For every set (or those named by --sets), a table of ROWS (3,000) rows
holding "café crème N" (N the row's number; in a set that cannot hold
those letters, the same words in a script it holds: TEXTS below) twice: in
a VARCHAR(40) of the set and in a VARCHAR(40) of UTF8, stored by the
server from a UTF8 connection. The set's column is fetched by execute()
and fetchall() on a connection of set NONE (each value read in its
column's own set) and on a connection of the set; the UTF8 column, the
reference, on the connection of NONE and on one of UTF8 (read as UTF-8 on
both, unconverted).

The figure is the instructions a value: callgrind counts one process that
makes every fetch of a module, each fetch alone between two marks (calls
of getppid, which callgrind is told to dump its counts before), and a value
costs the growth from ROWS / 3 to ROWS rows fetched over the rows it adds
(after a first fetch of a few rows, which makes what the module makes at
its first read of a set; Python's collector off, whose collections of the
whole heap would fall into some fetches and not others); the median of
REPEAT such processes. "over UTF8" is the set's column's figure less the
UTF8 column's, that of NONE on the connection of NONE, of UTF8 beside the
set's own.

The same text is then written: execute() of as many rows of it, a row at
a time (each "... N"), into the set's column and into the UTF8 column, on
the same connections (rolled back), counted alike: the instructions a value
written, beside the same text into the UTF8 column.

With --reference BUILD the same fetches and writes with that build's module
(this build's stand-in), beside: the build before a change against this one.

Run by hand, never by the tests:

    python3 bench/short_text_bench.py [build directory] [--rows N] [--repeat N]
                                      [--sets SET,SET] [--reference BUILD]
"""
import gc
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
# The words of each set's text: "café crème" where the set holds it, else
# coffee and cream in a script it holds (ASCII without accents; DOS864,
# whose Arabic letters the server takes from no UTF-8 text, with a sign of
# its own).
LATIN, CENTRAL, BALTIC = "café crème", "kávé krém", "kafija krēms"
CYRILLIC, GREEK, HEBREW, ARABIC = "кофе крем", "καφές κρέμα", "קפה קרם", "قهوة كريمة"
THAI, JAPANESE, KOREAN, CHINESE = "กาแฟ ครีม", "コーヒー クリーム", "커피 크림", "咖啡 奶油"
TEXTS = {
    "ASCII": "cafe creme", "DOS864": "cafe ½ creme", "TIS620": THAI, "KSC_5601": KOREAN,
    **dict.fromkeys(("DOS437", "DOS850", "DOS857", "DOS858", "DOS860", "DOS861", "DOS863",
                     "DOS865", "ISO8859_1", "ISO8859_3", "ISO8859_9", "WIN1252", "WIN1254",
                     "WIN1258"), LATIN),
    **dict.fromkeys(("DOS852", "ISO8859_2", "WIN1250"), CENTRAL),
    **dict.fromkeys(("DOS775", "ISO8859_4", "ISO8859_13", "WIN1257"), BALTIC),
    **dict.fromkeys(("DOS866", "ISO8859_5", "WIN1251", "CYRL", "KOI8R", "KOI8U"), CYRILLIC),
    **dict.fromkeys(("DOS737", "DOS869", "ISO8859_7", "WIN1253"), GREEK),
    **dict.fromkeys(("DOS862", "ISO8859_8", "WIN1255"), HEBREW),
    **dict.fromkeys(("ISO8859_6", "WIN1256"), ARABIC),
    **dict.fromkeys(("SJIS_0208", "EUCJ_0208", "CP943C"), JAPANESE),
    **dict.fromkeys(("GB_2312", "GBK", "GB18030", "BIG_5"), CHINESE),
}
# The sets named by --sets.
CHOSEN = []


def table(charset):
    return "S_" + charset


def connect(interbase, opts, charset):
    con = benchlib.connect_module(interbase, opts.build, opts.database, charset)
    con.autocommit = False
    return con


def work_fill(opts, args):
    """Each set's table, its rows made by the server from a UTF8
    connection; the sets whose text the server stored and reads back
    as given, reported."""
    interbase = benchlib.import_module(opts.build)
    con = connect(interbase, opts, "UTF8")
    cur = con.cursor()
    stored = []
    for charset in args["sets"]:
        text = TEXTS[charset]
        try:
            cur.execute("CREATE TABLE %s (K INTEGER, T VARCHAR(40) CHARACTER SET %s, "
                        "U VARCHAR(40) CHARACTER SET UTF8)" % (table(charset), charset))
            con.commit()
            cur.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %d) DO BEGIN "
                        "INSERT INTO %s VALUES (:I, '%s ' || :I, '%s ' || :I); I = I + 1; END END"
                        % (args["rows"], table(charset), text, text))
            con.commit()
            cur.execute("SELECT T, U FROM %s WHERE K = 7" % table(charset))
            if cur.fetchone() == (text + " 7",) * 2:
                stored.append(charset)
        except interbase.Error:
            con.rollback()
    con.close()
    benchlib.report(stored=stored)


def work_fetches(opts, args):
    """Every fetch of the sets' columns, then every write, each between two
    marks of its own (see marked_instructions): their labels in their
    order."""
    interbase = benchlib.import_module(opts.build, args.get("module"))
    rows = args["rows"]
    # A collection of the whole heap falls into one fetch and not another:
    # the collector is off (the rows of each fetch are freed as it ends).
    gc.disable()
    none, utf8 = connect(interbase, opts, "NONE"), connect(interbase, opts, "UTF8")
    labels = []
    for charset in args["sets"]:
        own = connect(interbase, opts, charset)
        for name, con, column in (("NONE", none, "T"), ("own", own, "T"), ("NONE", none, "U"),
                                  ("UTF8", utf8, "U")):
            cur = con.cursor()
            select = "SELECT %s FROM %s WHERE K < ?" % (column, table(charset))
            for count in (10, rows // 3, rows):
                os.getppid()
                cur.execute(select, (count,))
                got = len(cur.fetchall())
                os.getppid()
                labels.append([charset, name, column, count, got])
            con.rollback()
        # The same text written: execute() of a row at a time, as many rows,
        # into the set's column and into the UTF8 one, rolled back.
        text = TEXTS[charset]
        for name, con, column in (("write NONE", none, "T"), ("write own", own, "T"),
                                  ("write NONE", none, "U"), ("write UTF8", utf8, "U")):
            cur = con.cursor()
            insert = "INSERT INTO %s (K, %s) VALUES (?, ?)" % (table(charset), column)
            for count in (10, rows // 3, rows):
                values = [(-1, "%s %d" % (text, i)) for i in range(count)]
                os.getppid()
                for value in values:
                    cur.execute(insert, value)
                os.getppid()
                labels.append([charset, name, column, count, count])
            con.rollback()
        own.close()
    none.close()
    utf8.close()
    benchlib.report(labels=labels)


def marked_instructions(scratch, worker, **args):
    """The worker's answer and the instructions (the whole process,
    callgrind) of each part of its run before each of its marks, first the
    start up to its first mark; (None, None) with the reason printed."""
    answer, counts = benchlib.callgrind_parts(scratch, SCRIPT, worker,
                                              ["--dump-before=getppid"], args)
    if counts is None or answer is None:
        return None, None
    return answer, counts[:-1]


def per_value(scratch, database, sets, rows, module, repeat):
    """Instructions a value by (set, connection, column), the median of
    REPEAT runs; None where a run failed."""
    runs = []
    for _ in range(repeat):
        answer, counts = marked_instructions(scratch, "fetches", database=database, sets=sets,
                                             rows=rows, module=module)
        if answer is None:
            return None
        labels = answer["labels"]
        # The part before each mark: the start up to the first, then each
        # fetch, then what came between it and the next fetch.
        if len(counts) != 2 * len(labels):
            print("   %d marks counted for %d fetches: another call of getppid?"
                  % (len(counts), len(labels)))
            return None
        fetched = {tuple(label[:4]): (count, label[4])
                   for label, count in zip(labels, counts[1::2])}
        figures = {}
        for (charset, name, column, count), (large, got_large) in fetched.items():
            if count == rows:
                small, got_small = fetched[(charset, name, column, rows // 3)]
                figures[(charset, name, column)] = (large - small) / float(got_large - got_small)
        runs.append(figures)
    return {key: statistics.median(run[key] for run in runs) for key in runs[0]}


def conduct(opts):
    sets = CHOSEN or list(TEXTS)
    print("Short text benchmark: %d rows a fetch; %s" % (opts.rows, benchlib.machine_note()))
    with benchlib.Scratch(opts.build) as scratch:
        filled = benchlib.fill_sets(scratch, SCRIPT, "short_text_bench", sets, "stored",
                                    "sets whose text the server did not store as given",
                                    rows=opts.rows)
        if filled is None:
            return
        database, stored = filled
        reference = os.path.abspath(opts.reference) if opts.reference else None
        this = per_value(scratch, database, stored, opts.rows, None, opts.repeat)
        before = (per_value(scratch, database, stored, opts.rows, reference, opts.repeat)
                  if reference else None)
        if this is None or (reference and before is None):
            return
        print()
        print("== instructions a value (callgrind, whole process: the growth from %d to %d rows "
              "fetched; the median of %d runs)" % (opts.rows // 3, opts.rows, opts.repeat))
        heading = "   %-10s %-10s %9s %9s %9s" % ("set", "connection", "set col.", "UTF8 col.",
                                                  "over UTF8")
        if before:
            heading += " %11s %11s %9s %7s" % ("ref. set", "ref. UTF8", "over UTF8", "ratio")
        print(heading)
        # The UTF8 column is read as UTF-8: on the connection of NONE, and
        # beside the set's own connection on one of UTF8.
        table(this, before, stored, ("NONE", "NONE"), ("own", "UTF8"))
        print()
        print("== instructions a value written (execute() a row, the same growth and runs)")
        print(heading)
        table(this, before, stored, ("write NONE", "write NONE"), ("write own", "write UTF8"))


# One table of figures: for each set, a line for the connection of NONE and
# one for the set's own, each run's set column beside its UTF8 column.
def table(this, before, stored, on_none, on_own):
    for charset in stored:
        for name, utf8 in (on_none, on_own):
            line = "   %-10s %-10s" % (charset, "NONE" if name == on_none[0] else charset)
            for figures in [this] + ([before] if before else []):
                column, text = figures[(charset, name, "T")], figures[(charset, utf8, "U")]
                line += " %9.0f %9.0f %9.0f" % (column, text, column - text)
            if before:
                line += " %7.3f" % (this[(charset, name, "T")] / before[(charset, name, "T")])
            print(line)
        sys.stdout.flush()


if __name__ == "__main__":
    CHOSEN.extend(benchlib.take_list_option("sets"))
    benchlib.main(__doc__, {"rows": 3000}, benchlib.with_database(
        {"fill": work_fill, "fetches": work_fetches}), conduct)
