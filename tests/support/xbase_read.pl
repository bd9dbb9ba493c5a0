#!/usr/bin/perl
# Reads a table with Perl's XBase module, independently of our kit.
# Usage: xbase_read.pl DATAFILE [INDEXFILE TAG FIELD]
# Prints every record as "deleted|field|field...", then "--", then, with an
# index, the values of FIELD in the tag's key order, one per line.
use strict;
use warnings;
use XBase;

my ($data, $index, $tag, $field) = @ARGV;
my $t = XBase->new(name => $data, ignorememo => 1) or die XBase->errstr . "\n";
for my $i (0 .. $t->last_record) {
    my ($del, @vals) = $t->get_record($i);
    die $t->errstr . "\n" unless defined $del;
    print join('|', $del ? 1 : 0, map { defined $_ ? $_ : '' } @vals), "\n";
}
print "--\n";
if (defined $index) {
    my $cur = $t->prepare_select_with_index([$index, $tag], $field)
        or die $t->errstr . "\n";
    while (my @row = $cur->fetch) {
        print((defined $row[0] ? $row[0] : ''), "\n");
    }
}
