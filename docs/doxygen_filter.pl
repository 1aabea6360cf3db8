#!/usr/bin/perl
# Input filter of the reference (docs/Doxyfile.in): Doxygen reads the public
# headers through it, so that the headers keep their plain comments. It reads
# them as their readers do:
#   - the comment that opens a header describes the file;
#   - a comment ("// ..." or "/* ... */") directly above code describes the
#     declarations that follow it, up to the next blank line or comment;
#   - a comment after code on its line ("code;  // ...") describes that
#     line, also when it goes on in comment lines under it at the same column;
#   - a comment followed by a blank line introduces what comes below it: it
#     goes into the file's description; separator comments ("/* ---- memory
#     ---- */") and comments after a closing brace stay plain;
#   - a class or struct without a comment of its own, named in the file's
#     opening comment, takes that comment as its description;
#   - a defaulted copy (or move) constructor or assignment without a comment
#     is described as what it is: a copy of every member;
#   - the text is plain text: Doxygen's special characters in it are escaped.
# Lines are neither added nor removed, so that Doxygen's warnings name the
# header's own lines. With QLCRYPT_DOXYGEN_FILTER_REPORT=1 it lists on
# standard error the comments shared by declarations of different names.
use strict;
use warnings;

my $file = $ARGV[0] // '-';
my @lines = <>;
chomp @lines;
my $report = ($ENV{QLCRYPT_DOXYGEN_FILTER_REPORT} // '') eq '1';

# Escapes what Doxygen would read as a command, a tag or an entity.
sub plain {
  my ($text) = @_;
  $text =~ s/([\\@<>&\$#%])/\\$1/g;
  return $text;
}

sub is_blank { return $_[0] =~ /^\s*$/; }
sub is_line_comment { return $_[0] =~ m{^\s*//(?![/!<])}; }
sub opens_block_comment { return $_[0] =~ m{^\s*/\*(?![*!])}; }
# Preprocessor lines that only choose what the compiler sees.
sub is_conditional { return $_[0] =~ /^\s*#\s*(if|ifdef|ifndef|else|elif|endif|pragma|include)\b/; }

# The comment blocks: [first line, last line, style].
my @blocks;
for (my $i = 0; $i <= $#lines; $i++) {
  if (is_line_comment($lines[$i])) {
    my $j = $i;
    $j++ while $j < $#lines && is_line_comment($lines[$j + 1]);
    push @blocks, [$i, $j, 'line'];
    $i = $j;
  } elsif (opens_block_comment($lines[$i])) {
    my $j = $i;
    $j++ while $j < $#lines && $lines[$j] !~ m{\*/};
    push @blocks, [$i, $j, 'block'];
    $i = $j;
  }
}

my @out = @lines;

# Turns lines first..last of a comment into documentation; the first line
# gets the marker (\file for the file's description).
sub convert {
  my ($first, $last, $style, $marker) = @_;
  for my $k ($first .. $last) {
    if ($style eq 'line') {
      $out[$k] =~ s{^(\s*)//(.*)$}{$1 . '///' . plain($2)}e;
    } else {
      my ($lead, $body, $end) = $out[$k] =~ m{^(\s*/\*|)(.*?)(\*/.*)?$};
      $lead = "$1/**" if $lead =~ m{^(\s*)/\*$};
      $out[$k] = $lead . plain($body) . ($end // '');
    }
  }
  if ($marker ne '') {
    if ($style eq 'line') {
      $out[$first] .= " $marker";
    } else {
      $out[$first] =~ s{^(.*?)(\*/.*)?$}{$1 . " $marker" . (defined $2 ? " $2" : '')}e;
    }
  }
}

# The function or other name a declaration line declares, for the report.
sub declared_name {
  my ($line) = @_;
  return $1 if $line =~ /(operator\s*\S+?|~?[A-Za-z_]\w*)\s*\(/;
  return $1 if $line =~ /#\s*define\s+(\w+)/;
  return $1 if $line =~ /([A-Za-z_]\w*)\s*(=[^=].*)?[;,]\s*(\/\/.*)?$/;
  return undef;
}

my @group_ends;
my $first_code = 0;
$first_code++ while $first_code <= $#lines && (is_blank($lines[$first_code]) || $lines[$first_code] =~ m{^\s*(//|/\*|\*)});
for my $b (0 .. $#blocks) {
  my ($first, $last, $style) = @{$blocks[$b]};
  my $text = join("\n", @lines[$first .. $last]);
  if ($first == 0) {
    convert($first, $last, $style, '\file');
    next;
  }
  next if $style eq 'block' && $text =~ m{^\s*/\*\s*-{3,}};
  my $next = $last + 1;
  if ($next > $#lines || is_blank($lines[$next]) || is_conditional($lines[$next])) {
    # An introduction to what follows: part of the file's description.
    convert($first, $last, $style, '\file') if $first > $first_code;
    next;
  }
  next if is_line_comment($lines[$next]) || opens_block_comment($lines[$next]);
  next if $lines[$next] =~ /^\s*(}|public:|private:|protected:)/;
  # The declarations it describes, up to the next blank line or comment.
  my $end = $next;
  $end++ while $end < $#lines && !is_blank($lines[$end + 1]) && !is_line_comment($lines[$end + 1])
      && !opens_block_comment($lines[$end + 1]) && $lines[$end + 1] !~ /^\s*(}|public:|private:|protected:)/;
  # A class, struct or enum whose body opens on its line: the comment is its own.
  $end = $next if $lines[$next] =~ /^\s*(?:class|struct|enum)\b[^;]*\{\s*$/;
  # A destructor is no part of the comment before it.
  for my $k ($next + 1 .. $end) {
    if ($lines[$k] =~ /^\s*(virtual\s+)?~\w+\s*\(/) { $end = $k - 1; last; }
  }
  my @code = @lines[$next .. $end];
  my @statements = grep { /[;{}]\s*(\/\/.*)?$/ || /^\s*#\s*define/ } @code;
  if (@statements > 1) {
    convert($first, $last, $style, '');
    # Doxygen's member group: each member without its own comment takes the
    # group's first comment. The end marker opens the line after the group.
    $out[$first] = '/**@{*/ ' . $out[$first];
    push @group_ends, $end + 1;
    if ($report) {
      my %names = map { (declared_name($_) // '?') => 1 } @statements;
      print STDERR "$file:" . ($next + 1) . ": shared by " . join(' ', sort keys %names) . "\n" if keys %names > 1;
    }
  } else {
    convert($first, $last, $style, '');
  }
}

# Comments after code.
my $trailing_col = -1;
for my $k (0 .. $#out) {
  my $line = $out[$k];
  if ($trailing_col >= 0 && $line =~ m{^(\s*)//(?![/!<])(.*)$} && length($1) == $trailing_col) {
    $out[$k] = "$1///<" . plain($2);
    next;
  }
  $trailing_col = -1;
  next if $line =~ m{^\s*(//|/\*|\*)};
  if ($line =~ m{^(\s*\S.*?)(\s+)//(?![/!<])(.*)$}) {
    my ($code, $space, $text) = ($1, $2, $3);
    my $quotes = () = $code =~ /"/g;
    next if $quotes % 2 || $code =~ /^\s*[}#]/;
    $out[$k] = "$code$space///<" . plain($text);
    $trailing_col = length($code) + length($space);
  }
}

# Classes described by the file's opening comment, defaulted copies.
my ($base) = $file =~ m{([^/\\]+)$};
my $opening = '';
for my $b (@blocks) {
  $opening = join(' ', @lines[$b->[0] .. $b->[1]]) if $b->[0] == 0;
}
for my $k (0 .. $#out) {
  my $above = $k > 0 ? $lines[$k - 1] : '';
  next if is_line_comment($above) || $above =~ m{\*/\s*$};
  if ($lines[$k] =~ /^\s*(?:class|struct)\s+(?:QLCRYPT_API\s+)?(\w+)\b[^;]*$/ && defined $base) {
    my $name = $1;
    $out[$k] = "/** \\copydoc $base */ " . $out[$k] if $opening =~ /\b\Q$name\E\b/;
  } elsif ($lines[$k] =~ /^(\s*)(\w+)\((const\s+)?\2\s*&&?\s*\w*\)\s*=\s*default;/) {
    $out[$k] = "$1/** Copies every member. */ " . substr($out[$k], length($1));
  } elsif ($lines[$k] =~ /^(\s*)(\w+)\s*&\s*operator=\((const\s+)?\2\s*&&?\s*\w*\)\s*=\s*default;/) {
    $out[$k] = "$1/** Assigns every member. */ " . substr($out[$k], length($1));
  }
}

for my $k (@group_ends) {
  if ($k > $#out) { push @out, '/**@}*/'; } else { $out[$k] = '/**@}*/ ' . $out[$k]; }
}

print "$_\n" for @out;
