<?php
// Reads the rows of one query through PHP's PDO with PDO_ODBC and prints them as JSON:
// {"columns": [...], "rows": [[...], ...]}, every value as the text PDO hands out, NULL as null.
// Usage: php php_pdo_rows.php DATA-SOURCE SQL   (the PDO DSN is "odbc:" followed by DATA-SOURCE)
[, $source, $sql] = $argv;
try {
    $pdo = new PDO("odbc:" . $source, "", "", [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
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
