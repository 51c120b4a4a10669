# Reads the rows of one query through ruby-odbc and prints them as JSON: {"columns": [...], "rows": [...]}.
# Usage: ruby ruby_odbc_rows.rb CONNECTION-STRING SQL [run|prepare]
require 'json'
require 'odbc'

conn_str, sql, mode = ARGV
db = ODBC::Database.new
db.drvconnect(conn_str)
stmt = mode == 'prepare' ? db.prepare(sql).tap(&:execute) : db.run(sql)
columns = stmt.columns(true).map(&:name)
rows = []
# ruby-odbc hands texts out as bytes; they are UTF-8 (anything else shows as U+FFFD).
while (row = stmt.fetch)
  rows << row.map { |v| v.is_a?(String) ? v.dup.force_encoding(Encoding::UTF_8).scrub : v }
end
stmt.drop
db.disconnect
puts JSON.generate({ 'columns' => columns, 'rows' => rows })
