<?php
// Reads the rows of one query through PHP's odbc extension (odbc_exec, odbc_fetch_array) and prints them as JSON:
// {"columns": [...], "types": [...], "rows": [[...], ...]}, the column names and their type names
// (odbc_field_type), every value as the text PHP hands out, NULL as null.
// Usage: php php_odbc_rows.php CONNECTION-STRING SQL
[, $connStr, $sql] = $argv;
$conn = odbc_connect($connStr, "", "");
if ($conn === false) {
    fwrite(STDERR, odbc_errormsg() . "\n");
    exit(1);
}
$result = odbc_exec($conn, $sql);
if ($result === false) {
    fwrite(STDERR, odbc_errormsg($conn) . "\n");
    exit(1);
}
odbc_longreadlen($result, 100000);
$columns = [];
$types = [];
for ($i = 1; $i <= odbc_num_fields($result); $i++) {
    $columns[] = odbc_field_name($result, $i);
    $types[] = odbc_field_type($result, $i);
}
$rows = [];
while (($row = odbc_fetch_array($result)) !== false) {
    $rows[] = array_values($row);
}
odbc_free_result($result);
odbc_close($conn);
echo json_encode(["columns" => $columns, "types" => $types, "rows" => $rows], JSON_THROW_ON_ERROR), "\n";
