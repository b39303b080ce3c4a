// SheetJS's side of bench_ExportBench: the rows of a JSON file (an array of
// arrays of strings, read before the clock starts) written as an Excel 97-2003
// workbook, bookType "biff8", into the sheet "Zindo". Prints the seconds that
// making the sheet and writing the file took.
const fs = require("fs");
const XLSX = require("xlsx");
const [input, output] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(input, "utf8"));
const start = process.hrtime.bigint();
const sheet = XLSX.utils.aoa_to_sheet(rows);
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, sheet, "Zindo");
XLSX.writeFile(book, output, { bookType: "biff8" });
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(seconds.toFixed(4) + "\n");
