<?php
// Prepares one statement through PHP's odbc extension (odbc_prepare) and runs it with odbc_execute a given
// number of times, reading the rows of each run. Prints the rows of every run as JSON: [[row, ...], ...].
// Usage: php php_prepared.php CONNECTION-STRING SQL RUNS
[, $connStr, $sql, $runs] = $argv;
$conn = odbc_connect($connStr, "", "");
if ($conn === false) {
    fwrite(STDERR, odbc_errormsg() . "\n");
    exit(1);
}
$stmt = odbc_prepare($conn, $sql);
if ($stmt === false) {
    fwrite(STDERR, odbc_errormsg($conn) . "\n");
    exit(1);
}
$answers = [];
for ($i = 0; $i < (int)$runs; $i++) {
    if (!odbc_execute($stmt)) {
        fwrite(STDERR, odbc_errormsg($conn) . "\n");
        exit(1);
    }
    $rows = [];
    if (odbc_num_fields($stmt) > 0) {
        while (($row = odbc_fetch_array($stmt)) !== false) {
            $rows[] = array_values($row);
        }
    }
    $answers[] = $rows;
}
odbc_close($conn);
echo json_encode($answers, JSON_THROW_ON_ERROR), "\n";
