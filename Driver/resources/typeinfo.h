// The type information that SQLGetTypeInfo answers with, in the serialised form of a result set:
// 19 column descriptions and one row, the "char" type. UTF-8 JSON, read afresh on every call.
// Beside it, the names of the SQL types that result columns have, in the same words.
#pragma once

#include <cstdint>

// Column descriptions and row line up by position: the nth entry of columnMetas describes the nth
// value of the row, so a column is added or moved in both lists together. Every row value is a
// JSON string or null whatever its columnType says; DATA_TYPE, a SMALLINT (columnType 5), carries
// "1". Each column with isNullable 0 (TYPE_NAME, DATA_TYPE, NULLABLE, CASE_SENSITIVE, SEARCHABLE,
// FIXED_PREC_SCALE, SQL_DATA_TYPE) holds a non-null value, and every null sits in a column with
// isNullable 1. The raw literal keeps quotes and the apostrophes of LITERAL_PREFIX and
// LITERAL_SUFFIX unescaped.
inline constexpr const char kTypeInfoJson[] = R"json({"columnMetas": [
    {"isNullable": 0, "displaySize": 10, "label": "TYPE_NAME", "name": "TYPE_NAME", "schemaName": null, "catelogName": null, "tableName": null, "precision": 128, "scale": 0, "columnType": 12, "columnTypeName": "VARCHAR(128)", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "DATA_TYPE", "name": "DATA_TYPE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 10, "label": "COLUMN_SIZE", "name": "COLUMN_SIZE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 10, "scale": 0, "columnType": 4, "columnTypeName": "INTEGER", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 10, "label": "LITERAL_PREFIX", "name": "LITERAL_PREFIX", "schemaName": null, "catelogName": null, "tableName": null, "precision": 128, "scale": 0, "columnType": 12, "columnTypeName": "VARCHAR(128)", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 10, "label": "LITERAL_SUFFIX", "name": "LITERAL_SUFFIX", "schemaName": null, "catelogName": null, "tableName": null, "precision": 128, "scale": 0, "columnType": 12, "columnTypeName": "VARCHAR(128)", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 10, "label": "CREATE_PARAMS", "name": "CREATE_PARAMS", "schemaName": null, "catelogName": null, "tableName": null, "precision": 128, "scale": 0, "columnType": 12, "columnTypeName": "VARCHAR(128)", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "NULLABLE", "name": "NULLABLE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "CASE_SENSITIVE", "name": "CASE_SENSITIVE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "SEARCHABLE", "name": "SEARCHABLE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "UNSIGNED_ATTRIBUTE", "name": "UNSIGNED_ATTRIBUTE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "FIXED_PREC_SCALE", "name": "FIXED_PREC_SCALE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "AUTO_UNIQUE_VALUE", "name": "AUTO_UNIQUE_VALUE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "LOCAL_TYPE_NAME", "name": "LOCAL_TYPE_NAME", "schemaName": null, "catelogName": null, "tableName": null, "precision": 128, "scale": 0, "columnType": 12, "columnTypeName": "VARCHAR(128)", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "MINIMUM_SCALE", "name": "MINIMUM_SCALE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "MAXIMUM_SCALE", "name": "MAXIMUM_SCALE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 0, "displaySize": 5, "label": "SQL_DATA_TYPE", "name": "SQL_DATA_TYPE", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "SQL_DATETIME_SUB", "name": "SQL_DATETIME_SUB", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 10, "label": "NUM_PREC_RADIX", "name": "NUM_PREC_RADIX", "schemaName": null, "catelogName": null, "tableName": null, "precision": 10, "scale": 0, "columnType": 4, "columnTypeName": "INTEGER", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false},
    {"isNullable": 1, "displaySize": 5, "label": "INTERVAL_PRECISION", "name": "INTERVAL_PRECISION", "schemaName": null, "catelogName": null, "tableName": null, "precision": 5, "scale": 0, "columnType": 5, "columnTypeName": "SMALLINT", "readOnly": true, "writable": false, "caseSensitive": true, "searchable": false, "currency": false, "signed": true, "autoIncrement": false, "definitelyWritable": false}
  ],
  "results": [["char", "1", "255", "'", "'", null, "1", "0", "3", null, "0", null, "char", null, null, "1", null, null, null]],
  "affectedRowCount": 0, "isException": false, "exceptionMessage": null, "duration": 0, "partial": false})json";

// The data-source name of an SQL type, as the type information names it (TYPE_NAME of its row) and,
// for the types the server's data dictionary maps onto it, as the server spells the type; the empty
// text for a type no result column has. Result columns without a type name of their own report it.
inline const char* SqlTypeName(int32_t sqlType) {
    // Codes are ODBC SQL type numbers, negative for the wide and extended types. Each case returns
    // a fixed literal, so the pointer stays valid for the life of the program and needs no
    // freeing. Only code 1 matches the single row of kTypeInfoJson: its DATA_TYPE and
    // SQL_DATA_TYPE, both "1", come back here as "char", the same text as that row's TYPE_NAME and
    // LOCAL_TYPE_NAME.
    switch (sqlType) {
        case 1: return "char";                   // SQL_CHAR
        case 12: return "varchar";               // SQL_VARCHAR
        // SQL_WVARCHAR and SQL_VARCHAR get different words, "character varying" and "varchar", so
        // the name alone tells a wide column from a narrow one.
        case -9: return "character varying";     // SQL_WVARCHAR
        // The long wide type is named "text"; no narrow long type is listed, so SQL_LONGVARCHAR
        // (-1) falls to the empty text.
        case -10: return "text";                 // SQL_WLONGVARCHAR
        // SQL_BIT reports as "boolean", not as a bit type.
        case -7: return "boolean";               // SQL_BIT
        // With "integer" and "smallint" below, three signed integer widths are named; SQL_TINYINT
        // (-6) is not listed and gives the empty text.
        case -5: return "bigint";                // SQL_BIGINT
        // SQL_NUMERIC (2) is named but SQL_DECIMAL (3) is not: a column of code 3 reaches the
        // default and reports the empty text.
        case 2: return "numeric";                // SQL_NUMERIC
        case 4: return "integer";                // SQL_INTEGER
        case 5: return "smallint";               // SQL_SMALLINT
        // SQL_REAL (7) and SQL_DOUBLE (8) are the two floating types named.
        case 7: return "real";                   // SQL_REAL
        // SQL_FLOAT (6) is not listed, so a column of that code reports the empty text.
        case 8: return "double precision";       // SQL_DOUBLE
        // Only the ODBC 3 date and timestamp codes appear; the older SQL_DATE (9) and
        // SQL_TIMESTAMP (11) fall to the default, as does SQL_TYPE_TIME (92).
        case 91: return "date";                  // SQL_TYPE_DATE
        case 93: return "timestamp";             // SQL_TYPE_TIMESTAMP
        // Any other code, such as 0 or -1, answers an empty string, never null, so the result can
        // be printed or compared without a null check.
        default: return "";
    }
}
