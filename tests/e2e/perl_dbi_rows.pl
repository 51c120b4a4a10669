# Reads the rows of one query through Perl DBI with DBD::ODBC and prints them as JSON:
# {"columns": [...], "rows": [[...], ...]}, every value as the text DBI hands out, NULL as null.
# Usage: perl perl_dbi_rows.pl CONNECTION-STRING SQL
use strict;
use warnings;
use DBI;
use JSON::PP;

my ($conn_str, $sql) = @ARGV;
my $dbh = DBI->connect("dbi:ODBC:$conn_str", undef, undef,
                       { RaiseError => 1, PrintError => 0, LongReadLen => 100000, LongTruncOk => 0 });
my $sth = $dbh->prepare($sql);
$sth->execute;
my @columns = @{ $sth->{NAME} };
my @rows;
while (my $row = $sth->fetchrow_arrayref) {
    # Without the driver manager's wide road the texts arrive as UTF-8 bytes.
    push @rows, [ map { my $v = $_; utf8::decode($v) if defined $v && !utf8::is_utf8($v); $v } @$row ];
}
$sth->finish;
$dbh->disconnect;
print JSON::PP->new->utf8->canonical->encode({ columns => \@columns, rows => \@rows });
