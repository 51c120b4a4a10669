<?php
// Moves a scrollable PDO_ODBC cursor over the rows of one query and prints what each move fetched as JSON:
// [[...], false, ...], every value as the text PDO hands out, false where a move fetched no row.
// Usage: php php_pdo_scroll.php CONNECTION-STRING SQL MOVES
// MOVES is a JSON list of [orientation, offset] pairs, the orientations being PDO::FETCH_ORI_* numbers.
[, $connStr, $sql, $moves] = $argv;
try {
    $pdo = new PDO("odbc:" . $connStr, "", "", [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    $statement = $pdo->prepare($sql, [PDO::ATTR_CURSOR => PDO::CURSOR_SCROLL]);
    $statement->execute();
    $rows = [];
    foreach (json_decode($moves, true, 4, JSON_THROW_ON_ERROR) as [$orientation, $offset]) {
        $rows[] = $statement->fetch(PDO::FETCH_NUM, $orientation, $offset);
    }
} catch (PDOException $e) {
    fwrite(STDERR, $e->getMessage() . "\n");
    exit(1);
}
echo json_encode($rows, JSON_THROW_ON_ERROR), "\n";
