<?php
header('Content-Type: text/plain; charset=utf-8');
echo "It works\n";
echo "PHP " . PHP_VERSION . " (" . PHP_SAPI . ")\n";
echo "php.ini: " . (php_ini_loaded_file() ?: "none") . "\n";
echo "Extensions: " . implode(", ", get_loaded_extensions()) . "\n";
