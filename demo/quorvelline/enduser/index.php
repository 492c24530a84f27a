<?php
// The demo's script auto-installer: its start page, under the panel's install root.
echo "Quorvelline demo auto-installer\n";
