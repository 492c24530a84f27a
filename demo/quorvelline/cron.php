<?php
// Runs from the panel's cron timer; the demo has nothing to do but leave a trace.
file_put_contents(__DIR__ . '/cron.log', date('c') . "\n", FILE_APPEND);
