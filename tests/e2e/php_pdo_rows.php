<?php
// Reads the rows of one query through PHP's PDO with PDO_ODBC and prints them as JSON:
// {"columns": [...], "rows": [[...], ...]}, every value as the text PDO hands out, NULL as null.
// Usage: php php_pdo_rows.php DATA-SOURCE SQL [driver-cursors]   (the PDO DSN is "odbc:" followed by DATA-SOURCE)
// With "driver-cursors" the statement runs on the driver's own cursor instead of the cursor library that
// PDO asks unixODBC for where needed (the library refuses SQLGetData, so PDO reads no long column there).
[, $source, $sql] = $argv;
$options = [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION];
if (($argv[3] ?? "") === "driver-cursors") {
    $options[PDO::ODBC_ATTR_USE_CURSOR_LIBRARY] = PDO::ODBC_SQL_USE_DRIVER;
}
try {
    $pdo = new PDO("odbc:" . $source, "", "", $options);
    $statement = $pdo->query($sql);
    $columns = [];
    for ($i = 0; $i < $statement->columnCount(); $i++) {
        $columns[] = $statement->getColumnMeta($i)["name"];
    }
    $rows = $statement->fetchAll(PDO::FETCH_NUM);
} catch (PDOException $e) {
    fwrite(STDERR, $e->getMessage() . "\n");
    exit(1);
}
echo json_encode(["columns" => $columns, "rows" => $rows], JSON_THROW_ON_ERROR), "\n";
