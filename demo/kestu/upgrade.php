<?php
// The demo update's stack upgrade script. The panel runs it once, at the first start after
// the update, as: php -c php.ini upgrade.php --from=<version replaced>.
// It notes what it upgraded from.
$root = __DIR__;
$from = '';
foreach (array_slice($argv, 1) as $arg) {
    if (strpos($arg, '--from=') === 0) {
        $from = substr($arg, strlen('--from='));
    }
}
$note = date('c') . " upgraded from " . ($from === '' ? '(unknown)' : $from) . "\n";
file_put_contents("$root/kestu/data/upgraded.txt", $note, FILE_APPEND);
