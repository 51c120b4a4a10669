<?php
// Runs a list of steps on one connection through PHP's odbc extension and prints, as JSON, the rows that
// each odbc_execute read ([] for a statement without result columns): [[row, ...], ...].
// Steps: ["prepare", SQL] (odbc_prepare; the statements are numbered from 0 in order), ["execute", N]
// (odbc_execute of statement N) and ["exec", SQL] (odbc_exec, another statement of the same connection).
// Usage: php php_prepared_steps.php CONNECTION-STRING STEPS-AS-JSON
[, $connStr, $steps] = $argv;
$conn = odbc_connect($connStr, "", "");
if ($conn === false) {
    fwrite(STDERR, odbc_errormsg() . "\n");
    exit(1);
}
function fail($conn, $step) {
    fwrite(STDERR, json_encode($step) . ": " . odbc_errormsg($conn) . "\n");
    exit(1);
}
$prepared = [];
$answers = [];
foreach (json_decode($steps, true, 8, JSON_THROW_ON_ERROR) as $step) {
    [$what, $arg] = $step;
    if ($what === "prepare") {
        $stmt = odbc_prepare($conn, $arg);
        if ($stmt === false) fail($conn, $step);
        $prepared[] = $stmt;
    } elseif ($what === "exec") {
        if (odbc_exec($conn, $arg) === false) fail($conn, $step);
    } else {
        $stmt = $prepared[$arg];
        if (!odbc_execute($stmt)) fail($conn, $step);
        $rows = [];
        if (odbc_num_fields($stmt) > 0) {
            while (($row = odbc_fetch_array($stmt)) !== false) $rows[] = array_values($row);
        }
        $answers[] = $rows;
    }
}
odbc_close($conn);
echo json_encode($answers, JSON_THROW_ON_ERROR), "\n";
